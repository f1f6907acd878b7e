#include "entry/front_ends.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace snapvane {
namespace {

constexpr const char* kModule = "snapvane-front-ends.so";

// The folder of this program's file.
std::string ProgramFolder() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        throw std::runtime_error(std::string("Cannot find the program's own file: ") +
                                 std::strerror(errno));
    const std::string program(path.data(), static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

} // namespace

const FrontEnds& LoadFrontEnds() {
    static const FrontEnds* loaded = nullptr;
    if (loaded) return *loaded;
    const std::string folder = ProgramFolder();
    std::string said;
    // The first of the two places that holds it is the one.
    for (const std::string& path : {folder + kModule, folder + "../lib/snapvane/" + kModule}) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        // Its symbols in the global scope, as when the program was linked with it: what the toolkit
        // and the engine load in turn finds them as it always did.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        const char* error = module ? nullptr : ::dlerror();
        if (module) {
            auto* entry =
                reinterpret_cast<const FrontEnds* (*)()>(::dlsym(module, "snapvane_front_ends"));
            if (entry) return *(loaded = entry());
            error = ::dlerror();
        }
        said = error ? error : path + ": no front ends in it";
        break;
    }
    throw std::runtime_error(said.empty() ? "Cannot find " + std::string(kModule) + " in " +
                                                folder + " or " + folder + "../lib/snapvane"
                                          : "Cannot load the front ends: " + said);
}

} // namespace snapvane
