#include "engine/line_breaks.h"

#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/html_tree.h"

namespace quillon {

namespace {

// Whether the closing tag `block` of an element of a block's kind (flags
// nFlags) ends a block a browser lays out.
bool EndTagIsBoundary(const FormatState& st, const Block& block, int nElement, uint32_t nFlags,
                      bool bKnownOpen) {
  // A plain text browser goes on behind </li>, </td> and the like on the same
  // line; any other closing tag with nothing to close is dropped, and tells
  // nothing about white space, but for </p>, which makes an empty p.
  if (nFlags & kElOpeningOnly) return false;
  if (bKnownOpen) return !HasHiddenAttribute(block, nElement);
  if (nFlags & kElClosesAlone) return true;
  const HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0) return nElement >= 0 && h.nOpenOf[nElement] > 0;
  return EndTagClosesShownElement(h, block, nElement);
}

}  // namespace

bool IsBoundary(const FormatState& st, const Block& block, int nElement, bool bKnownOpen) {
  const uint32_t nFlags = ElementFlags(nElement);
  // Most tags of a page are of inline elements, and half the blocks are text:
  // their answer is in the element's flags alone.
  if ((nFlags & (kElBlock | kElHeadContent)) == 0 || !IsTagName(block.szName)) return false;
  // Inside svg or math a block's edges are no place for white space: math's
  // <mi>x</mi> draws a lone letter in italics, and with blanks beside it in
  // an HTML block within, upright.
  if (st.html.nActiveFormatting > 0 || st.html.nForeign > 0) return false;
  // White space between the head's elements stays in the head, which shows
  // nothing, until the page's first text.
  if ((nFlags & kElHeadContent) && OpenCount(st, kElHeadRow) > 0 && !st.html.bTextSeen) {
    return true;
  }
  if (!(nFlags & kElBlock)) return false;
  // A table part is a block only inside a table: elsewhere a browser drops
  // its tags. html, head and body are blocks only before the page's text.
  if ((nFlags & kElTablePart) && OpenCount(st, kElTableRow) == 0) return false;
  if ((nFlags & kElFrame) && st.html.bTextSeen) return false;
  // A hidden element is not laid out, as a block or otherwise.
  if (!block.bClose) return !HasHiddenAttribute(block, nElement);
  return EndTagIsBoundary(st, block, nElement, nFlags, bKnownOpen);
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
