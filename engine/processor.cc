#include "engine/processor.h"

#include <cstring>

#include "engine/classifier.h"
#include "engine/close_tag.h"
#include "engine/engine.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// What a verbatim-region block did to the open region.
enum RegionEdge { kEdgeNone = 0, kEdgeOpened = 1, kEdgeClosed = 2 };

// The variables of one pass. A continuation pass starts a fresh set at the
// position where the previous pass cut the line.
struct Pass {
  const char* p;  // the scan position
  const char* pEnd;
  // The blanks the pass began with: written back instead of the computed
  // indentation on lines inside a verbatim region.
  std::string_view szLinePrefix;
  bool bLineStart = true;
  Block block;
  // Where the current block begins: a listed tag's element is written from
  // here, and a continuation for the tag starts here.
  const char* pBlock = nullptr;
};

// The dependencies every step of a pass reads or changes.
struct Context {
  const FormatConfig& cfg;
  NameClassifier& classifier;
  FormatState& st;
  Output& out;
  CloseTagIndex& closeTags;
  // The line end the engine adds when it splits this line: the one the line
  // itself ends with, so a CR LF document does not come back with mixed ends.
  std::string_view szLineEnd;
};

bool AnythingFollows(const char* p, const char* pEnd) {
  return SkipTrailingBlanks(p, pEnd) != pEnd;
}

// The line end that ends [p, pEnd): CR LF when the line ends so, else LF.
std::string_view LineEndOf(const char* p, const char* pEnd) {
  const bool bCrLf = pEnd - p >= 2 && pEnd[-1] == '\n' && pEnd[-2] == '\r';
  return bCrLf ? std::string_view("\r\n") : std::string_view("\n");
}

// Writes the carriage returns and line feeds of [p, pEnd) and drops its
// spaces and tabs: the end of a line that holds nothing more than those.
void PutLineEndOnly(Output& out, const char* p, const char* pEnd) {
  for (; p < pEnd; ++p) {
    if (*p == '\r' || *p == '\n') out.Put(std::string_view(p, 1));
  }
}

// The region edge step for a verbatim-class block. Sets nClosedKind to the
// kind of the region a closer ended.
RegionEdge StepRegionEdge(const Block& block, FormatState& st, RegionKind& nClosedKind) {
  if (!block.bClose) {
    // Regions do not nest: an opener inside an open region only marks the edge.
    if (st.szexTag.empty()) st.szexTag.assign(block.szName);
    return kEdgeOpened;
  }
  if (st.szexTag != block.szName) return kEdgeNone;
  nClosedKind = KindOfRegion(st.szexTag);
  st.szexTag.clear();
  return kEdgeClosed;
}

// The tag layout for a listed tag while no region is open. Returns the
// position where a continuation pass must start, or nullptr to go on to the
// tail with whatever is left in pass.block.szText.
const char* LayOutTag(Pass& pass, TagClass nClass, Context& ctx) {
  FormatState& st = ctx.st;
  const bool bIndents = nClass == kClassIndent;
  if (!pass.bLineStart) {
    // The tag is handled again by the continuation, at the start of a line.
    ctx.out.PutLineEnd(ctx.szLineEnd);
    return pass.pBlock;
  }
  if (!pass.block.bClose) {
    putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    if (bIndents) ++st.indent;
    pass.bLineStart = false;
    const char* pClose = ctx.closeTags.Find(pass.p, pass.block.szName);
    if (pClose != nullptr) {
      // The element closes on this line: it stays whole, exactly as written.
      if (bIndents) --st.indent;
      pass.p = FindTagEnd(pClose, pass.pEnd);
      ctx.out.Put(std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock)));
      pass.block.szText = {};
    }
  } else {
    if (bIndents) --st.indent;
    putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    pass.bLineStart = false;
  }
  if (!AnythingFollows(pass.p, pass.pEnd)) return nullptr;
  ctx.out.Put(pass.block.szText);
  ctx.out.PutLineEnd(ctx.szLineEnd);
  return pass.p;
}

// Writes a block with the indentation its place calls for, unless it belongs
// to a region that is being removed.
void WriteBlockTail(Pass& pass, RegionEdge nEdge, RegionKind nClosedKind, Context& ctx) {
  const FormatState& st = ctx.st;
  // Removal follows the region a block belongs to: the open one, or the one it
  // has just closed. A stray "-->" in text, or a comment inside <pre>, is then
  // ordinary text of its surroundings and is never deleted.
  const RegionKind nKind = nEdge == kEdgeClosed ? nClosedKind
                           : st.szexTag.empty()   ? kModeNone
                                                  : KindOfRegion(st.szexTag);
  const bool bSuppressed = (ctx.cfg.nRemove & nKind) != 0;
  if (pass.bLineStart) {
    if (st.szexTag.empty() || bSuppressed || nEdge == kEdgeOpened) {
      putSpace(ctx.out, ctx.cfg.nUnit, st.indent, ctx.cfg.szBase);
    } else {
      ctx.out.Put(pass.szLinePrefix);
    }
  }
  if (!bSuppressed) ctx.out.Put(pass.block.szText);
  pass.bLineStart = false;
  if (nEdge == kEdgeClosed) {
    if (!AnythingFollows(pass.p, pass.pEnd)) {
      // The line ends with the region. Indentation written here would be
      // kept as text by the next run and grow by a level every time, so the
      // line ends right behind the closer.
      PutLineEndOnly(ctx.out, pass.p, pass.pEnd);
      pass.p = pass.pEnd;
      return;
    }
    if (!bSuppressed) ctx.out.PutLineEnd(ctx.szLineEnd);
    // What follows starts a line, so its blanks give way to the indentation
    // as at the start of any line; kept, they would be gone after a second
    // run, and the output would not be settled.
    pass.p = SkipLineStartBlanks(pass.p, pass.pEnd);
    pass.bLineStart = true;
  }
}

// Runs one pass from p. Returns the position where the next pass must start,
// or nullptr when this pass reached the end of the line.
const char* RunPass(const char* p, const char* pEnd, Context& ctx) {
  Pass pass;
  pass.pEnd = pEnd;
  pass.p = SkipLineStartBlanks(p, pEnd);
  pass.szLinePrefix = std::string_view(p, static_cast<size_t>(pass.p - p));
  while (pass.p < pEnd) {
    pass.pBlock = pass.p;
    pass.p = GetBlock(pass.p, pEnd, pass.block);
    const Classification cls = ctx.classifier.Classify(pass.block.szName);

    const std::string_view szName = pass.block.szName;
    if (!szName.empty() && szName[0] != '-' && szName[0] != '?') {
      pass.p = FindTagEnd(pass.p, pEnd);
      pass.block.szText =
          std::string_view(pass.pBlock, static_cast<size_t>(pass.p - pass.pBlock));
    }

    RegionEdge nEdge = kEdgeNone;
    RegionKind nClosedKind = kModeNone;
    if (cls.nClass == kClassVerbatim) {
      nEdge = StepRegionEdge(pass.block, ctx.st, nClosedKind);
    } else if ((cls.nClass == kClassIndent || cls.nClass == kClassLine) &&
               ctx.st.szexTag.empty()) {
      if (const char* pNext = LayOutTag(pass, cls.nClass, ctx)) return pNext;
    }
    WriteBlockTail(pass, nEdge, nClosedKind, ctx);
  }
  return nullptr;
}

}  // namespace

RegionKind KindOfRegion(std::string_view szexTag) {
  if (szexTag == kNameComment) return kModeComment;
  if (szexTag == kNameCode) return kModeCode;
  return kModeNone;
}

void putSpace(Output& out, int nUnit, int64_t nLevel, std::string_view szBase) {
  const int64_t nBase = static_cast<int64_t>(szBase.size());
  if (nLevel >= 0) {
    out.Put(szBase);
    if (nUnit == kUnitTab) {
      out.PutRepeated('\t', static_cast<uint64_t>(nLevel));
    } else if (nUnit > 0) {
      out.PutRepeated(' ', static_cast<uint64_t>(nLevel) * static_cast<uint64_t>(nUnit));
    }
    return;
  }
  // Below level 0 only the base's length counts; a negative unit then gives
  // spaces, as the product of two negatives does.
  const bool bTabs = nUnit == kUnitTab;
  const int64_t nCount = bTabs ? nBase + nLevel : nBase + nLevel * nUnit;
  if (nCount > 0) out.PutRepeated(bTabs ? '\t' : ' ', static_cast<uint64_t>(nCount));
}

const char* Process(const char* p, const char* pEnd, FormatRun& run, FormatState& st, Output& out) {
  CloseTagIndex closeTags(p, pEnd);
  Context ctx{run.Config(), run.Classifier(), st, out, closeTags, LineEndOf(p, pEnd)};
  // Each continuation starts where the previous pass cut the line and the
  // previous pass writes nothing more, so the passes run one after another:
  // a line of a million listed tags needs no deeper stack than a line of one.
  while (p != nullptr) p = RunPass(p, pEnd, ctx);
  return pEnd;
}

std::string_view BaseFromFirstLine(std::string_view szFirstLine) {
  const char* p = szFirstLine.data();
  const char* pEnd = p + szFirstLine.size();
  return std::string_view(p, static_cast<size_t>(SkipLineStartBlanks(p, pEnd) - p));
}

std::string FormatDocument(std::string_view szDoc, FormatConfig cfg) {
  const char* p = szDoc.data();
  const char* pEnd = p + szDoc.size();
  cfg.szBase = BaseFromFirstLine(szDoc);
  FormatRun run(cfg);
  FormatState st;
  Output out;
  while (p < pEnd) {
    const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
    const char* pLineEnd = pLf ? static_cast<const char*>(pLf) + 1 : pEnd;
    Process(p, pLineEnd, run, st, out);
    p = pLineEnd;
  }
  return std::string(out.Text());
}

}  // namespace quillon
