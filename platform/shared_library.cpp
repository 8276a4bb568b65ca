#include "platform/shared_library.h"

#include <dlfcn.h>

namespace kestrel::platform {

// Every function is looked up now, and the library's own names stay its
// own (another library of the program may use the same ones).
SharedLibrary::SharedLibrary(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::Address(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace kestrel::platform
