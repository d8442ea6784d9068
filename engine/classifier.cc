#include "engine/classifier.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/scanner.h"

namespace quillon {

namespace {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names longer than this are searched with Knuth-Morris-Pratt: comparing at
// every candidate costs the name's length times the list's, which a long tag
// name against a long list turns into seconds per tag.
constexpr size_t kLongName = 64;

bool InListLinear(std::string_view szList, std::string_view szName) {
  std::string szLower(szName);
  for (char& c : szLower) c = AsciiLower(c);
  const size_t nLen = szLower.size();
  std::vector<size_t> nFail(nLen + 1, 0);
  for (size_t i = 1, k = 0; i < nLen; ++i) {
    while (k > 0 && szLower[i] != szLower[k]) k = nFail[k];
    if (szLower[i] == szLower[k]) ++k;
    nFail[i + 1] = k;
  }
  for (size_t i = 0, k = 0; i < szList.size(); ++i) {
    while (k > 0 && szList[i] != szLower[k]) k = nFail[k];
    if (szList[i] == szLower[k]) ++k;
    if (k == nLen) return true;
  }
  return false;
}

}  // namespace

bool InList(std::string_view szList, std::string_view szName) {
  if (szName.empty() || szName[0] == ',' || szName.size() > szList.size()) return false;
  if (szName.size() > kLongName) return InListLinear(szList, szName);
  // Lowering on the fly saves a copy per block; lists are short, and memchr
  // skips to the candidates for the first byte.
  const char cFirst = AsciiLower(szName[0]);
  const char* p = szList.data();
  const char* pLast = szList.data() + (szList.size() - szName.size());
  while (p <= pLast) {
    const void* pHit = std::memchr(p, cFirst, static_cast<size_t>(pLast - p) + 1);
    if (pHit == nullptr) return false;
    p = static_cast<const char*>(pHit);
    size_t i = 1;
    while (i < szName.size() && AsciiLower(szName[i]) == p[i]) ++i;
    if (i == szName.size()) return true;
    ++p;
  }
  return false;
}

Classification ClassifyName(const FormatConfig& cfg, std::string_view szName) {
  Classification result;
  if (szName.empty()) return result;
  if (InList(cfg.szPreTags, szName)) {
    result.nClass = kClassVerbatim;
  } else if (szName == kNameComment) {
    result = {kClassVerbatim, kModeComment};
  } else if (szName == kNameCode) {
    result = {kClassVerbatim, kModeCode};
  }
  if (szName[0] == '-' || szName[0] == '?') return result;
  if (InList(cfg.szIndentTags, szName)) {
    result.nClass = kClassIndent;
  } else if (InList(cfg.szLineTags, szName)) {
    result.nClass = kClassLine;
  }
  return result;
}

Classification ClassifyNameMemo(const FormatConfig& cfg, NameClassMemo& memo,
                                std::string_view szName) {
  if (szName.empty()) return {};  // text runs: most blocks
  if (szName.size() > NameClassMemo::kMaxName) return ClassifyName(cfg, szName);
  // FNV-1a: names are short, and this is cheaper than the searches it saves.
  uint32_t nHash = 2166136261u;
  for (char c : szName) nHash = (nHash ^ static_cast<uint8_t>(c)) * 16777619u;
  NameClassMemo::Slot& slot = memo.slots[nHash % NameClassMemo::kSlots];
  // Names here are a few bytes long: a plain loop beats a call to memcmp.
  bool bSame = slot.nLen == szName.size();
  for (size_t i = 0; bSame && i < szName.size(); ++i) bSame = slot.szName[i] == szName[i];
  if (bSame) {
    return {static_cast<TagClass>(slot.nClass), static_cast<RegionKind>(slot.nKind)};
  }
  const Classification result = ClassifyName(cfg, szName);
  slot.nLen = static_cast<uint8_t>(szName.size());
  slot.nClass = static_cast<uint8_t>(result.nClass);
  slot.nKind = static_cast<uint8_t>(result.nKind);
  std::memcpy(slot.szName, szName.data(), szName.size());
  return result;
}

}  // namespace quillon
