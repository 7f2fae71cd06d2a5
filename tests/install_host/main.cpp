// A host built only against the installed library.
#include <core/zq_base/zq_base.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char out[libzq::core::ZQPath::kMaxPath];
    if (!libzq::core::ZQPath::GetSysRootPath("etc", out) || std::string(out) != "/etc") return 1;
    std::string dir = std::string(argv[1]) + "/made/by/host";
    libzq::core::ZQDirectory::CreateAll(dir.c_str());
    std::printf("host: ticks %llu, %s\n",
                static_cast<unsigned long long>(libzq::core::GetTickCountPro()), dir.c_str());
    return 0;
}
