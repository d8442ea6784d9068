// Formats many pages in one node process, as the command lines of the npm
// formatters would one by one: starting node for every page would make a
// check over hundreds of pages take many minutes.
//
//   node format_many.mjs TOOL LIST
//
// TOOL is js-beautify or prettier; LIST is a file of lines "IN<tab>OUT". Each
// page is read as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise, and
// written back the same way; a page the tool refuses gets no OUT and a line
// "refused<tab>IN<tab>reason" on standard output.
import { readFileSync, writeFileSync } from "node:fs";
import { TextDecoder } from "node:util";
import beautify from "js-beautify";
import * as prettier from "prettier";

const [szTool, szList] = process.argv.slice(2);
const utf8 = new TextDecoder("utf-8", { fatal: true });

function decode(buf) {
  try {
    return [utf8.decode(buf), "utf8"];
  } catch {
    return [buf.toString("latin1"), "latin1"];
  }
}

for (const szLine of readFileSync(szList, "utf8").split("\n")) {
  if (!szLine) continue;
  const [szIn, szOut] = szLine.split("\t");
  const [szText, szEncoding] = decode(readFileSync(szIn));
  try {
    // The defaults of each tool's command line: no options are passed.
    const szFormatted =
      szTool === "prettier"
        ? await prettier.format(szText, { parser: "html" })
        : beautify.html(szText);
    writeFileSync(szOut, Buffer.from(szFormatted, szEncoding));
  } catch (err) {
    console.log(`refused\t${szIn}\t${String(err.message).split("\n")[0]}`);
  }
}
