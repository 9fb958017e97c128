#pragma once
// WebView2's completion and event handlers are COM objects with one Invoke. This
// turns a callable into one, reference-counted as COM expects, without WRL (which
// mingw-w64 does not ship).
#include <atomic>
#include <utility>

#include "platform/windows/webview2/sdk.hpp"

namespace panelora::platform::windows {

template <typename Interface, typename Callable, typename Signature = decltype(&Interface::Invoke)>
class ComHandler;

// Invoke's parameters are read off the interface's own declaration.
template <typename Interface, typename Callable, typename Declaring, typename... Args>
class ComHandler<Interface, Callable, HRESULT (STDMETHODCALLTYPE Declaring::*)(Args...)> final
    : public Interface {
 public:
  explicit ComHandler(Callable callable) : callable_(std::move(callable)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callable_(args...); }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == __uuidof(Interface) || riid == __uuidof(IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  Callable callable_;
  std::atomic<ULONG> references_{1};
};

// A new handler with one reference, which the caller hands over (the SDK's add_
// and the Create* calls take their own).
template <typename Interface, typename Callable>
Interface* make_handler(Callable callable) {
  return new ComHandler<Interface, Callable>(std::move(callable));
}

// Holds one reference of a COM object and releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopted) : ptr_(adopted) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() {
    if (ptr_) ptr_->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T** put() {
    *this = ComPtr();
    return &ptr_;
  }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() { *this = ComPtr(); }

 private:
  T* ptr_ = nullptr;
};

// Strings the SDK hands out are the caller's to free with CoTaskMemFree.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() { return &text_; }
  const wchar_t* get() const { return text_ ? text_ : L""; }
  bool empty() const { return !text_ || !*text_; }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace panelora::platform::windows
