#include "engine/block_move.h"

#include "engine/raw_text.h"
#include "engine/scanner.h"
#include "engine/script_scan.h"

namespace quillon {

namespace {

// The tabs and spaces putSpace writes for nLevel.
void CountIndentation(int64_t nLevel, const FormatConfig& cfg, int64_t& nTabs, int64_t& nSpaces) {
  nTabs = 0;
  nSpaces = 0;
  const bool bTabs = cfg.nUnit == kUnitTab;
  if (nLevel >= 0) {
    for (const char c : cfg.szBase) (c == '\t' ? nTabs : nSpaces) += 1;
    if (bTabs) {
      nTabs += nLevel;
    } else if (cfg.nUnit > 0) {
      nSpaces += nLevel * cfg.nUnit;
    }
    return;
  }
  const int64_t nBase = static_cast<int64_t>(cfg.szBase.size());
  const int64_t nCount = bTabs ? nBase + nLevel : nBase + nLevel * cfg.nUnit;
  if (nCount > 0) (bTabs ? nTabs : nSpaces) = nCount;
}

// Notes the blanks that begin a line of the block (up to pEnd), unless the
// line holds nothing else.
void NoteLineBlanks(const char* p, const char* pEnd, bool bEndsBlock, MovingBlockState& m) {
  const char* pText = SkipLineStartBlanks(p, pEnd);
  if (!bEndsBlock && SkipTrailingBlanks(pText, pEnd) == pEnd) return;
  for (const char* q = p; q < pText; ++q) (*q == '\t' ? m.bTabs : m.bSpaces) = true;
}

// Where the region's end tag stands in [p, pEnd), read as the pass will read
// it, or nullptr.
const char* FindRegionEnd(const char* p, const char* pEnd, std::string_view szexTag,
                          uint8_t& nScriptState) {
  Block block;
  for (const char* q = p; q < pEnd;) {
    const char* pNext = CutRawRegion(q, pEnd, szexTag, nScriptState, block);
    if (block.bClose) return q;
    q = pNext;
  }
  return nullptr;
}

// A move of nTabs tabs and nSpaces spaces as spaces: a tab is nSpacesPerTab
// of them (0: the settings do not say, and a move by tabs cannot be made).
int64_t ShiftInSpaces(int64_t nTabs, int64_t nSpaces, int64_t nSpacesPerTab) {
  if (nTabs != 0 && nSpacesPerTab == 0) return 0;
  return nSpaces + nTabs * nSpacesPerTab;
}

// The same move as tabs: spaces only by whole tabs' worth.
int64_t ShiftInTabs(int64_t nTabs, int64_t nSpaces, int64_t nSpacesPerTab) {
  if (nSpaces == 0) return nTabs;
  if (nSpacesPerTab == 0 || nSpaces % nSpacesPerTab != 0) return 0;
  return nTabs + nSpaces / nSpacesPerTab;
}

// The shift of every line of the block, in the character of its own
// blanks: the start tag's move, counted in that character. A tab is one
// level; where the start tag's move needs a count of spaces per level that
// the settings do not give, or is not a whole number of tabs, the block
// does not move (0).
int64_t ShiftOf(const MovingBlockState& m, const FormatConfig& cfg, char& cShift) {
  cShift = m.bTabs ? '\t' : m.bSpaces ? ' ' : cfg.nUnit == kUnitTab ? '\t' : ' ';
  const int64_t nSpacesPerTab = cfg.nUnit > 0 && cfg.nUnit != kUnitTab ? cfg.nUnit : 0;
  const int64_t nTabs = m.nNewTabs - m.nOldTabs;
  const int64_t nSpaces = m.nNewSpaces - m.nOldSpaces;
  return cShift == ' ' ? ShiftInSpaces(nTabs, nSpaces, nSpacesPerTab)
                       : ShiftInTabs(nTabs, nSpaces, nSpacesPerTab);
}

void StopHolding(MovingBlockState& m) {
  m.bHolding = false;
  m.nShift = 0;
}

}  // namespace

bool NoteMovingStartTag(std::string_view szTag, bool bStyle, std::string_view szOldBlanks,
                        int64_t nLevel, const FormatConfig& cfg, MovingBlockState& m) {
  CountIndentation(nLevel, cfg, m.nNewTabs, m.nNewSpaces);
  m.nOldTabs = 0;
  m.nOldSpaces = 0;
  for (const char c : szOldBlanks) (c == '\t' ? m.nOldTabs : m.nOldSpaces) += 1;
  if (m.nNewTabs == m.nOldTabs && m.nNewSpaces == m.nOldSpaces) return false;
  const CodeLanguage nLanguage = LanguageOfStartTag(szTag, bStyle);
  if (nLanguage == CodeLanguage::kOther) return false;
  BeginCodeScan(nLanguage, m.scan);
  return true;
}

void BeginHolding(const char* pContent, const char* pEnd, const FormatState& st,
                  MovingBlockState& m) {
  ScanCode(pContent, pEnd, m.scan);
  if (m.scan.bBreakInToken) return;
  m.bHolding = true;
  m.szHeld.clear();
  m.nScriptState = st.html.nScriptState;
  m.bTabs = false;
  m.bSpaces = false;
  m.nShift = 0;
}

bool HoldLine(const char* p, const char* pEnd, const FormatConfig& cfg, FormatState& st) {
  MovingBlockState& m = st.move;
  const char* pClose = FindRegionEnd(p, pEnd, st.szexTag, m.nScriptState);
  ScanCode(p, pClose != nullptr ? pClose : pEnd, m.scan);
  NoteLineBlanks(p, pClose != nullptr ? pClose : pEnd, pClose != nullptr, m);
  if (m.scan.bBreakInToken || (m.bTabs && m.bSpaces)) {
    StopHolding(m);
    return false;
  }
  if (pClose == nullptr) {
    const size_t nLen = static_cast<size_t>(pEnd - p);
    if (nLen > kMaxHeld - m.szHeld.size()) {
      StopHolding(m);
      return false;
    }
    m.szHeld.append(p, nLen);
    return true;
  }
  m.bHolding = false;
  m.nShift = ShiftOf(m, cfg, m.cShift);
  return false;
}

void PutContentLinePrefix(std::string_view szPrefix, std::string_view szRest,
                          const MovingBlockState& m, Output& out) {
  if (m.nShift == 0 || SkipTrailingBlanks(szRest.data(), szRest.data() + szRest.size()) ==
                           szRest.data() + szRest.size()) {
    out.Put(szPrefix);
  } else if (m.nShift > 0) {
    out.Put(szPrefix);
    out.PutRepeated(m.cShift, static_cast<uint64_t>(m.nShift));
  } else {
    const uint64_t nLoss = static_cast<uint64_t>(-m.nShift);
    out.Put(
        szPrefix.substr(nLoss < szPrefix.size() ? static_cast<size_t>(nLoss) : szPrefix.size()));
  }
}

}  // namespace quillon
