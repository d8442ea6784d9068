// One formatting call into the engine, shared by the page and its worker.
// Runs after the engine's loader, which defines createQuillonEngine.
'use strict';

// req: {id, input (ArrayBuffer of bytes), unit, indent, line, pre, options
// (null: no fifth word)}. Returns the output bytes, one changed-flag per
// output line, and the lists with D forms expanded. The page decodes the
// bytes itself: a worker hands bytes over without a copy, but a string of
// megabytes is copied on its way out.
function formatRequest(engine, req) {
  const t0 = performance.now();
  const aFreed = [];
  const putBytes = (bytes, bTerminate) => {
    const p = engine._malloc(bytes.length + 1);
    engine.HEAPU8.set(bytes, p);
    if (bTerminate) engine.HEAPU8[p + bytes.length] = 0;
    aFreed.push(p);
    return p;
  };
  const encoder = new TextEncoder();
  const putWord = (szWord) => putBytes(encoder.encode(szWord), true);

  const input = new Uint8Array(req.input);
  const pIn = putBytes(input, false);
  const pResult = engine._qw_format(
      pIn, input.length, putWord(req.unit), putWord(req.indent), putWord(req.line),
      putWord(req.pre), req.options === null ? 0 : putWord(req.options));
  for (const p of aFreed) engine._free(p);

  // HEAPU8 is read again after the call: memory may have grown under it.
  const heap = engine.HEAPU8;
  const pText = engine._qw_text(pResult);
  const bytes = heap.slice(pText, pText + engine._qw_text_size(pResult));
  const pChanged = engine._qw_changed(pResult);
  const changed = heap.slice(pChanged, pChanged + engine._qw_line_count(pResult));
  const decoder = new TextDecoder();
  const aLists = [0, 1, 2].map((i) => {
    const p = engine._qw_list(pResult, i);
    return decoder.decode(heap.subarray(p, heap.indexOf(0, p)));
  });
  engine._qw_free(pResult);
  return {id: req.id, bytes, changed, lists: aLists, ms: performance.now() - t0};
}
