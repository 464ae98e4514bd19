/*
 * Keeps a completion list together with its entries, which live and die with it. The list owns
 * each entry through a unique_ptr, and a reference to an entry counts as one to the list, so a
 * caller holding a single entry keeps the whole list alive. Entry pointers stay valid while the
 * vector grows, because only the owning pointers move.
 */
#include "ide/editctl/EditorList.h"

#include "ide/editctl/EditorText.h"

namespace editctl {

namespace {
// Each call makes a new BSTR that the caller must free; the stored string is not exposed.
HRESULT textOut(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = ToBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}
// Setters reduce a flag to zero or nonzero, so a 5 passed in reads back as 1.
HRESULT flagOut(bool flag, int32_t* out) {
  if (!out) return E_POINTER;
  *out = flag ? 1 : 0;
  return S_OK;
}
}  // namespace

EditorList::~EditorList() = default;

HRESULT EditorList::SetImageList(uint32_t images) {
  return ComBody([&]() -> HRESULT {
    images_ = images;
    return S_OK;
  });
}
HRESULT EditorList::GetImageList(uint32_t* images) {
  return ComBody([&]() -> HRESULT {
    if (!images) return E_POINTER;
    *images = images_;
    return S_OK;
  });
}
HRESULT EditorList::SetCaption(BSTR caption) {
  return ComBody([&]() -> HRESULT {
    // The text is kept as the list's own string; the caller still owns its BSTR.
    caption_ = FromBstr(caption);
    return S_OK;
  });
}
HRESULT EditorList::GetCaption(BSTR* caption) { return textOut(caption_, caption); }
HRESULT EditorList::SetBrowseList(int32_t browse) {
  return ComBody([&]() -> HRESULT {
    browse_ = browse != 0;
    return S_OK;
  });
}
HRESULT EditorList::GetBrowseList(int32_t* browse) { return flagOut(browse_, browse); }

HRESULT EditorList::AddEntry(BSTR text, BSTR description, int16_t image, IEditorListEntry** entry) {
  return ComBody([&]() -> HRESULT {
    // Refused before anything is appended, so a null out argument leaves the list unchanged.
    if (!entry) return E_POINTER;
    *entry = nullptr;
    entries_.push_back(std::make_unique<Entry>(*this, FromBstr(text), FromBstr(description), image));
    *entry = entries_.back().get();
    // This counts on the list and pays for the entry pointer handed out. It comes after the
    // append, so a failed allocation leaves no stray reference and *entry null.
    AddRef();
    return S_OK;
  });
}

HRESULT EditorList::GetEntryCount(int32_t* count) {
  return ComBody([&]() -> HRESULT {
    if (!count) return E_POINTER;
    *count = int32_t(entries_.size());
    return S_OK;
  });
}

HRESULT EditorList::GetEntry(int32_t index, IEditorListEntry** entry) {
  return ComBody([&]() -> HRESULT {
    if (!entry) return E_POINTER;
    *entry = nullptr;
    // The negative test must precede the cast, which would turn -1 into a huge index. With three
    // entries 0 to 2 pass; an empty list refuses every index.
    if (index < 0 || size_t(index) >= entries_.size()) return E_INVALIDARG;
    *entry = entries_[size_t(index)].get();
    AddRef();
    return S_OK;
  });
}

// Answers with the entry's own interface; the list is reached through GetList, not from here,
// although the two share a lifetime.
HRESULT EditorList::Entry::QueryInterface(REFIID iid, void** out) {
  return ComBody([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!comIidMatches<IEditorListEntry>(iid)) return E_NOINTERFACE;
    *out = static_cast<IEditorListEntry*>(this);
    AddRef();
    return S_OK;
  });
}

HRESULT EditorList::Entry::GetList(IEditorList** list) {
  return ComBody([&]() -> HRESULT {
    if (!list) return E_POINTER;
    *list = &list_;
    // The caller gets a list reference of its own, to be released separately from the entry's.
    list_.AddRef();
    return S_OK;
  });
}
HRESULT EditorList::Entry::GetEntryText(BSTR* text) { return textOut(text_, text); }
HRESULT EditorList::Entry::GetDescription(BSTR* text) { return textOut(description_, text); }
HRESULT EditorList::Entry::GetImage(int16_t* image) {
  return ComBody([&]() -> HRESULT {
    if (!image) return E_POINTER;
    *image = image_;
    return S_OK;
  });
}
HRESULT EditorList::Entry::SetChainsList(int32_t chains) {
  return ComBody([&]() -> HRESULT {
    chains_ = chains != 0;
    return S_OK;
  });
}
HRESULT EditorList::Entry::GetChainsList(int32_t* chains) { return flagOut(chains_, chains); }
// Independent of SetChainsList: changing one flag leaves the other as it was.
HRESULT EditorList::Entry::SetPlain(int32_t plain) {
  return ComBody([&]() -> HRESULT {
    plain_ = plain != 0;
    return S_OK;
  });
}
HRESULT EditorList::Entry::GetPlain(int32_t* plain) { return flagOut(plain_, plain); }
// Stored beside the entry text, which GetEntryText keeps answering unchanged; choosing between the
// two is left to whoever reads the entry.
HRESULT EditorList::Entry::SetInsertText(BSTR text) {
  return ComBody([&]() -> HRESULT {
    insertText_ = FromBstr(text);
    return S_OK;
  });
}
HRESULT EditorList::Entry::GetInsertText(BSTR* text) { return textOut(insertText_, text); }

}  // namespace editctl
