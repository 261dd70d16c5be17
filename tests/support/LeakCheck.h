#pragma once

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <link.h>
#endif

namespace lumenfly::test {

// A library unloaded before the leak check at exit (the OpenGL driver goes with the application)
// leaves what it leaked without a name to tell whose it is; kept loaded, its leaks name it.
inline void keepLibrariesLoadedForTheLeakCheck()
{
#ifdef __SANITIZE_ADDRESS__
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

} // namespace lumenfly::test
