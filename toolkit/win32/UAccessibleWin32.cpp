// A control's own name and description over the system's accessible object. The system's
// object (CreateStdAccessibleObject) knows the control's role, state, value and place; only
// the texts the control was given are answered here. (IAccPropServices would say the same
// without an object of our own, but Wine does not implement it.) Interfaces are named by
// __uuidof: MinGW's oleacc import library has a symbol IID_IAccessible that is no GUID.
#include "UAccessibleWin32.h"

// After windows.h.
#include <oleacc.h>

#include <string>

namespace UToolkit::AccessibleWin32 {

namespace {

// Only a VT_I4 holding CHILDID_SELF is the control itself; a child's id or any other variant type
// is not.
bool IsSelf(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }

// Copied by length into a new BSTR, which the caller then owns; E_OUTOFMEMORY when it cannot be
// allocated.
HRESULT Answer(const std::wstring& Text, BSTR* Out) {
  *Out = SysAllocStringLen(Text.data(), UINT(Text.size()));
  return *Out ? S_OK : E_OUTOFMEMORY;
}

// Holds one reference to the system's object, given up in the destructor; every call but the name
// and the description is passed to that object unchanged.
class TNamedAccessible final : public IAccessible {
 public:
  TNamedAccessible(IAccessible* System, std::wstring Name, std::wstring Description)
      : System(System), Name(std::move(Name)), Description(std::move(Description)) {}
  TNamedAccessible(const TNamedAccessible&) = delete;
  TNamedAccessible& operator=(const TNamedAccessible&) = delete;

  // Only IUnknown, IDispatch and IAccessible are answered, each by this object; any other
  // interface gives E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Out) override {
    if (!Out) return E_POINTER;
    if (IsEqualIID(Id, __uuidof(IUnknown)) || IsEqualIID(Id, __uuidof(IDispatch)) ||
        IsEqualIID(Id, __uuidof(IAccessible))) {
      *Out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
  }
  // Interlocked, so the count holds when clients call from more than one thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&References); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG Left = InterlockedDecrement(&References);
    // The last release deletes the object; the private destructor leaves this as the only way it
    // is freed.
    if (Left == 0) delete this;
    return Left;
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Out) override {
    if (!Out) return E_POINTER;
    // The own name goes only to a question about the control itself and only when one was given;
    // an empty name leaves the answer to the system's object.
    if (IsSelf(Child) && !Name.empty()) return Answer(Name, Out);
    return System->get_accName(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT Child, BSTR* Out) override {
    if (!Out) return E_POINTER;
    // As with the name: a question about a child, or an empty description, goes to the system's
    // object.
    if (IsSelf(Child) && !Description.empty()) return Answer(Description, Out);
    return System->get_accDescription(Child, Out);
  }

  // The rest is the system's.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* Count) override {
    return System->GetTypeInfoCount(Count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT Index, LCID Locale, ITypeInfo** Info) override {
    return System->GetTypeInfo(Index, Locale, Info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID Id, LPOLESTR* Names, UINT Count, LCID Locale,
                                          DISPID* Ids) override {
    return System->GetIDsOfNames(Id, Names, Count, Locale, Ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID Member, REFIID Id, LCID Locale, WORD Flags,
                                   DISPPARAMS* Params, VARIANT* Result, EXCEPINFO* Exception,
                                   UINT* ArgumentError) override {
    return System->Invoke(Member, Id, Locale, Flags, Params, Result, Exception, ArgumentError);
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** Parent) override {
    return System->get_accParent(Parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* Count) override {
    return System->get_accChildCount(Count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT Child, IDispatch** Out) override {
    return System->get_accChild(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT Child, BSTR* Out) override {
    return System->get_accValue(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT Child, VARIANT* Out) override {
    return System->get_accRole(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT Child, VARIANT* Out) override {
    return System->get_accState(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Out) override {
    return System->get_accHelp(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* File, VARIANT Child, LONG* Topic) override {
    return System->get_accHelpTopic(File, Child, Topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT Child, BSTR* Out) override {
    return System->get_accKeyboardShortcut(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* Out) override {
    return System->get_accFocus(Out);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* Out) override {
    return System->get_accSelection(Out);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT Child, BSTR* Out) override {
    return System->get_accDefaultAction(Child, Out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG Flags, VARIANT Child) override {
    return System->accSelect(Flags, Child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* Left, LONG* Top, LONG* Width, LONG* Height,
                                        VARIANT Child) override {
    return System->accLocation(Left, Top, Width, Height, Child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG Direction, VARIANT Start, VARIANT* End) override {
    return System->accNavigate(Direction, Start, End);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG Left, LONG Top, VARIANT* Out) override {
    return System->accHitTest(Left, Top, Out);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT Child) override {
    return System->accDoDefaultAction(Child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT Child, BSTR Value) override {
    return System->put_accName(Child, Value);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT Child, BSTR Value) override {
    return System->put_accValue(Child, Value);
  }

 private:
  // Gives back the reference that was handed over at construction.
  ~TNamedAccessible() { System->Release(); }

  IAccessible* System;
  std::wstring Name;
  std::wstring Description;
  // Starts at 1: the reference of the one who creates the object.
  LONG References = 1;
};

}  // namespace

LRESULT AnswerGetObject(const TControl& Control, WPARAM WParam, LPARAM LParam) {
  // Object ids are 32-bit signed values and OBJID_CLIENT is negative; the low 32 bits are taken as
  // a LONG so the comparison holds when LPARAM is 64 bits wide.
  if (static_cast<LONG>(static_cast<DWORD>(LParam)) != OBJID_CLIENT) return 0;
  // With neither text there is nothing of the control's own to answer, and 0 leaves it to the
  // system.
  if (Control.AccessibleName().empty() && Control.AccessibleDescription().empty()) return 0;
  const HWND Handle = NativeWin32::HandleOf(Control);
  IAccessible* System = nullptr;
  if (FAILED(CreateStdAccessibleObject(Handle, OBJID_CLIENT, __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&System))) ||
      !System)
    return 0;
  // The new object takes over the reference that CreateStdAccessibleObject returned.
  auto* Named = new TNamedAccessible(System, NativeWin32::Wide(Control.AccessibleName()),
                                     NativeWin32::Wide(Control.AccessibleDescription()));
  // LresultFromObject takes its own reference for the client, so releasing the creator's one right
  // after leaves the object alive for as long as the client holds it.
  const LRESULT Result = LresultFromObject(__uuidof(IAccessible), WParam, Named);
  Named->Release();
  // A negative result is a failed HRESULT; 0 makes the caller let the system answer.
  return Result < 0 ? 0 : Result;
}

}  // namespace UToolkit::AccessibleWin32
