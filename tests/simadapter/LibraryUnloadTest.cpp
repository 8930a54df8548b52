// The library loaded and unloaded as the program does it (dlopen, dlclose,
// then the process ends without running exit handlers): its control socket
// file must not outlive it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Gate = int32_t (*)(int32_t, intptr_t, intptr_t);

TEST(SimAdapterLibrary, UnloadingRemovesTheControlSocket)
{
    const std::string path = "/tmp/qzsim-unload-" + std::to_string(::getpid()) + ".sock";
    setenv("QZSIM_SOCKET", path.c_str(), 1);
    void* lib = dlopen(KR_QZIPSYS_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto gate = reinterpret_cast<Gate>(dlsym(lib, "QzIpSysCall"));
    ASSERT_NE(gate, nullptr);
    int32_t product = 0;
    EXPECT_EQ(gate(0, 0, reinterpret_cast<intptr_t>(&product)), 1);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "served from the first call on";
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file stayed after dlclose";
    ::unlink(path.c_str());
    unsetenv("QZSIM_SOCKET");
}

}  // namespace
