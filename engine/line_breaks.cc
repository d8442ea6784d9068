#include "engine/line_breaks.h"

#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/html_tree.h"

namespace quillon {

bool IsBoundary(const FormatState& st, const Block& block, int nElement, bool bKnownOpen) {
  if (!IsTagName(block.szName) || st.html.nActiveFormatting > 0) return false;
  // Inside svg or math a block's edges are no place for white space: math's
  // <mi>x</mi> draws a lone letter in italics, and with blanks beside it in
  // an HTML block within, upright.
  if (st.html.nForeign > 0) return false;
  // White space between the head's elements stays in the head, which shows
  // nothing, until the page's first text.
  if ((ElementFlags(nElement) & kElHeadContent) && OpenCount(st, kElHeadRow) > 0 &&
      !st.html.bTextSeen) {
    return true;
  }
  const uint32_t nFlags = ElementFlags(nElement);
  if (!(nFlags & kElBlock)) return false;
  // A hidden element is not laid out, as a block or otherwise.
  if (!block.bClose && HasHiddenAttribute(block.szText)) return false;
  // A table part is a block only inside a table: elsewhere a browser drops
  // its tags. html, head and body are blocks only before the page's text.
  if ((nFlags & kElTablePart) && OpenCount(st, kElTableRow) == 0) return false;
  if ((nFlags & kElFrame) && st.html.bTextSeen) return false;
  if (!block.bClose) return true;
  // A plain text browser goes on behind </li>, </td> and the like on the same
  // line; any other closing tag with nothing to close is dropped, and tells
  // nothing about white space, but for </p>, which makes an empty p.
  if (nFlags & kElOpeningOnly) return false;
  if (bKnownOpen) return !HasHiddenAttribute(block.szText);
  if (nFlags & kElClosesAlone) return true;
  const HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0) return nElement >= 0 && h.nOpenOf[nElement] > 0;
  return EndTagClosesShownElement(h, block, nElement);
}

bool LeavesInTable(const Block& block, int nElement) {
  const int n = nElement;
  if (!block.bClose) {
    return n == kElTableRow || n == kElTbodyRow || n == kElTheadRow || n == kElTfootRow ||
           n == kElTrRow;
  }
  return n == kElTdRow || n == kElThRow || n == kElTrRow || n == kElTbodyRow || n == kElTheadRow ||
         n == kElTfootRow || n == kElCaptionRow;
}

bool BoundaryTagAt(Context& ctx, const char* p, const char* pEnd) {
  if (p >= pEnd || *p != '<') return false;
  Block next;
  GetBlockHtml(p, pEnd, next);
  const int nElement = ctx.classifier.Classify(next.szName).nElement;
  return !OpensTable(next, nElement) && IsBoundary(ctx.st, next, nElement);
}

}  // namespace quillon
