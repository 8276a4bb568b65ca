// Shared libraries that the program opens while it runs, for the jobs that
// need them alone: a run that never does that job never reads them from
// the disk when it starts.
#pragma once

namespace kestrel::platform {

// A shared library, open while the object lives.
class SharedLibrary {
 public:
  // Opens the library by the name the system's loader knows it by (its
  // file name, "libfreetype.so.6"); Loaded() says whether it could.
  explicit SharedLibrary(const char* name);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // The function of that name in the library, as a pointer of the caller's
  // type; false (and a null pointer) when the library or the function is
  // not there.
  template <typename Function>
  bool Find(const char* name, Function*& to) const {
    to = reinterpret_cast<Function*>(Address(name));
    return to != nullptr;
  }

 private:
  void* Address(const char* name) const;
  void* handle_ = nullptr;
};

}  // namespace kestrel::platform
