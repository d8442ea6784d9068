#include "engine/classifier.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/kmp.h"
#include "engine/scanner.h"

namespace quillon {

namespace {

// InList for a non-empty name, linear in the list however the name repeats.
bool InListLinear(std::string_view szList, std::string_view szName) {
  std::string szLower(szName);
  for (char& c : szLower) c = AsciiLower(c);
  KmpMatcher matcher(szLower);
  for (const char c : szList) {
    if (matcher.Step(c)) return true;
  }
  return false;
}

}  // namespace

bool InList(std::string_view szList, std::string_view szName) {
  if (szName.empty() || szName[0] == ',' || szName.size() > szList.size()) return false;
  // Lowering on the fly saves a copy per block, and memchr skips to the
  // candidates for the first byte: on real lists each candidate fails within
  // a byte or two. A name whose start repeats in the list ("aaa...b" against
  // "aaa...") fails late at every candidate, which costs the list's length
  // times the name's; once the comparisons have cost as much as the list,
  // Knuth-Morris-Pratt takes the rest, so no name of any length costs more
  // than a few passes over the list.
  const char cFirst = AsciiLower(szName[0]);
  const char* p = szList.data();
  const char* pListEnd = szList.data() + szList.size();
  const char* pLast = pListEnd - szName.size();
  size_t nCompared = 0;
  while (p <= pLast) {
    const void* pHit = std::memchr(p, cFirst, static_cast<size_t>(pLast - p) + 1);
    if (pHit == nullptr) return false;
    p = static_cast<const char*>(pHit);
    size_t i = 1;
    while (i < szName.size() && AsciiLower(szName[i]) == p[i]) ++i;
    if (i == szName.size()) return true;
    ++p;
    nCompared += i;
    if (nCompared > szList.size()) {
      return InListLinear(std::string_view(p, static_cast<size_t>(pListEnd - p)), szName);
    }
  }
  return false;
}

namespace {

bool EqualsLowered(std::string_view szItem, std::string_view szName) {
  if (szItem.size() != szName.size()) return false;
  for (size_t i = 0; i < szName.size(); ++i) {
    if (AsciiLower(szName[i]) != szItem[i]) return false;
  }
  return true;
}

// Calls fnItem with each comma-separated item of szList, spaces and tabs
// around it trimmed, until fnItem returns true; returns whether one did.
template <class FnItem>
bool AnyNameSetItem(std::string_view szList, FnItem fnItem) {
  return AnyListItem(szList, [&](std::string_view szItem) {
    while (!szItem.empty() && (szItem.front() == ' ' || szItem.front() == '\t')) {
      szItem.remove_prefix(1);
    }
    while (!szItem.empty() && (szItem.back() == ' ' || szItem.back() == '\t')) {
      szItem.remove_suffix(1);
    }
    return fnItem(szItem);
  });
}

}  // namespace

bool InNameSet(std::string_view szList, std::string_view szName) {
  szName = ElementNameOf(szName);
  if (szName.empty()) return false;
  return AnyNameSetItem(
      szList, [szName](std::string_view szItem) { return EqualsLowered(szItem, szName); });
}

namespace {

// The html layout's classes: whole names, markers first, kept elements
// verbatim whatever the lists say.
Classification ClassifyHtmlName(const FormatConfig& cfg, std::string_view szName) {
  Classification result;
  // Markers first: a list item "--" or "?" must not turn a comment into an
  // indenting tag.
  if (szName == kNameComment || szName == kNameCode) return {kClassVerbatim, -1};
  if (szName[0] == '-' || szName[0] == '?') return result;
  result.nElement = static_cast<int16_t>(FindElement(szName));
  const bool bKept = (ElementFlags(result.nElement) & kElKept) != 0;
  if (bKept || InNameSet(cfg.szPreTags, szName)) {
    result.nClass = kClassVerbatim;
    if (bKept) return result;
  }
  if (InNameSet(cfg.szIndentTags, szName)) {
    result.nClass = kClassIndent;
  } else if (InNameSet(cfg.szLineTags, szName)) {
    result.nClass = kClassLine;
  }
  return result;
}

}  // namespace

Classification ClassifyName(const FormatConfig& cfg, std::string_view szName) {
  Classification result;
  if (szName.empty()) return result;
  if (cfg.bHtml) return ClassifyHtmlName(cfg, szName);
  if (InList(cfg.szPreTags, szName)) {
    result.nClass = kClassVerbatim;
  } else if (szName == kNameComment || szName == kNameCode) {
    result.nClass = kClassVerbatim;
  }
  if (szName[0] == '-' || szName[0] == '?') return result;
  if (InList(cfg.szIndentTags, szName)) {
    result.nClass = kClassIndent;
  } else if (InList(cfg.szLineTags, szName)) {
    result.nClass = kClassLine;
  }
  return result;
}

Classification NameClassifier::ClassifyNamed(const char* pName, size_t nLen, uint64_t nKey) {
  const std::string_view szName(pName, nLen);
  if (nLen > kMaxMemoName) return ClassifyName(cfg_, szName);
  // A name of up to 8 bytes is its key and length; a longer one mixes its
  // other bytes into the hash, so that names alike in their first 8 bytes
  // (custom elements) do not all want one slot.
  size_t nHome = HomeOf(nKey, nLen);
  if (nLen > kKeyBytes) {
    uint64_t nHash = nKey ^ nLen;
    for (size_t i = kKeyBytes; i < nLen; ++i) {
      nHash = (nHash ^ static_cast<uint8_t>(pName[i])) * 0x100000001b3u;
    }
    nHome = HomeOf(nHash, 0);
  }
  // Open addressing over a few slots: with one slot a name, two names of a
  // page that shared it pushed each other out at every tag, and each miss
  // costs a search of the lists (a generated page of 11 names spent a
  // sixth of its time there).
  size_t nFree = kSlots;
  for (size_t nProbe = 0; nProbe < kProbes; ++nProbe) {
    const size_t i = (nHome + nProbe) & (kSlots - 1);
    const Slot& slot = slots_[i];
    if (slot.nLen == 0) {
      nFree = i;
      break;
    }
    if (slot.nKey == nKey && slot.nLen == nLen &&
        (nLen <= kKeyBytes || std::memcmp(szTails_[i], pName + kKeyBytes, nLen - kKeyBytes) == 0)) {
      return {static_cast<TagClass>(slot.nClass), slot.nElement};
    }
  }
  const Classification result = ClassifyName(cfg_, szName);
  // A page of more names than the memo holds near their home overwrites it.
  const size_t i = nFree != kSlots ? nFree : nHome;
  Slot& slot = slots_[i];
  slot.nKey = nKey;
  slot.nLen = static_cast<uint8_t>(nLen);
  slot.nClass = static_cast<uint8_t>(result.nClass);
  slot.nElement = result.nElement;
  if (nLen > kKeyBytes) std::memcpy(szTails_[i], pName + kKeyBytes, nLen - kKeyBytes);
  return result;
}

NameClassifier::NameClassifier(const FormatConfig& cfg) : cfg_(cfg) { NoteVerbatimNames(); }

void NameClassifier::Forget() {
  for (Slot& slot : slots_) slot.nLen = 0;
  NoteVerbatimNames();
}

void NameClassifier::NoteVerbatimNames() {
  std::memset(verbatimPairs_, 0, sizeof verbatimPairs_);
  if (!cfg_.bHtml) return;
  // The names ClassifyName makes verbatim under the html layout: the kept
  // elements and the items of the list, as InNameSet trims them.
  for (int nId = 0; nId < static_cast<int>(std::size(element_table::kElements)); ++nId) {
    if (ElementFlags(nId) & kElKept) NoteVerbatimName(ElementName(nId));
  }
  AnyNameSetItem(cfg_.szPreTags, [this](std::string_view szItem) {
    NoteVerbatimName(szItem);
    return false;
  });
}

void NameClassifier::NoteVerbatimName(std::string_view szName) {
  // Only lowered names match, and a name's second byte is lowered before it
  // is looked up. A name of one letter is marked with every second byte,
  // since any byte that ends a name may follow it.
  if (szName.empty() || szName[0] < 'a' || szName[0] > 'z') return;
  uint8_t* pRow = verbatimPairs_[szName[0] - 'a'];
  if (szName.size() == 1) {
    std::memset(pRow, 0xff, sizeof verbatimPairs_[0]);
  } else {
    const auto nCol = static_cast<uint8_t>(szName[1]);
    pRow[nCol / 8] = static_cast<uint8_t>(pRow[nCol / 8] | 1u << (nCol % 8));
  }
}

FormatRun::FormatRun(const FormatConfig& cfg)
    : cfg_(cfg), pClassifier_(std::make_unique<NameClassifier>(cfg_)) {}

FormatRun::~FormatRun() = default;

void FormatRun::Configure(const FormatConfig& cfg) {
  const bool bSameClasses = cfg.bHtml == cfg_.bHtml && cfg.szIndentTags == cfg_.szIndentTags &&
                            cfg.szLineTags == cfg_.szLineTags && cfg.szPreTags == cfg_.szPreTags;
  cfg_ = cfg;
  if (!bSameClasses) pClassifier_->Forget();
}

void FormatRun::BeginDocument(std::string_view szFirstLine) {
  cfg_.szBase = BaseFromFirstLine(szFirstLine);
}

}  // namespace quillon
