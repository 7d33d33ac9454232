// libFuzzer entry point (clang, -fsanitize=fuzzer):
//   build-asan/fuzz/zevra_fuzzer -max_len=65536 fuzz/corpus
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return sonavell::fuzz::readPackage(data, size);
}
