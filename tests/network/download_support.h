#ifndef ZQ_TESTS_NETWORK_DOWNLOAD_SUPPORT_H
#define ZQ_TESTS_NETWORK_DOWNLOAD_SUPPORT_H

#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zq_test {

// `size` bytes that differ with `seed`.
inline std::shared_ptr<const std::string> RandomContent(std::size_t size, unsigned seed) {
    auto content = std::make_shared<std::string>(size, '\0');
    std::mt19937_64 generator(seed);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const auto word = generator();
        std::memcpy(content->data() + i, &word, 8);
    }
    for (; i < size; ++i) (*content)[i] = static_cast<char>(generator());
    return content;
}

inline std::string Sha1Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Waits up to `limit` for `ready`.
template <typename Predicate>
bool WaitFor(Predicate ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A child process, ended with SIGKILL unless it ended by itself.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Debian's nginx, run as the current user on a loopback port with a
// configuration, pid file, logs and temporary folders inside `dir`, serving
// the files of `dir`/www, with `serverConfig` (directives such as
// "gzip_static on;") in its server block.
class NginxServer {
public:
    explicit NginxServer(const TempDir& dir, std::string serverConfig = {})
        : dir_(dir.str()), serverConfig_(std::move(serverConfig)) {
        std::filesystem::create_directories(dir_ + "/www");
        for (int attempt = 0; attempt < 20 && !running_; ++attempt) {
            port_ = 20000 + static_cast<int>(std::random_device()() % 40000);
            WriteConfig();
            child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
                "nginx", "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"});
            running_ = child_->started() && WaitFor([&] { return Exists(dir_ + "/nginx.pid"); },
                                                    std::chrono::seconds(3));
            // nginx writes its pid file once it listens; a taken port makes
            // it exit without one, and another port is tried.
            if (!running_) child_.reset();
        }
    }

    bool running() const { return running_; }
    std::string www() const { return dir_ + "/www"; }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    void WriteConfig() const {
        const std::string conf =
            "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid " +
            dir_ +
            "/nginx.pid;\n"
            "error_log " +
            dir_ +
            "/error.log;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log off;\n"
            "  sendfile on;\n"
            "  client_body_temp_path " +
            dir_ +
            "/client_body;\n"
            "  proxy_temp_path " +
            dir_ +
            "/proxy;\n"
            "  fastcgi_temp_path " +
            dir_ +
            "/fastcgi;\n"
            "  uwsgi_temp_path " +
            dir_ +
            "/uwsgi;\n"
            "  scgi_temp_path " +
            dir_ +
            "/scgi;\n"
            "  server {\n"
            "    listen 127.0.0.1:" +
            std::to_string(port_) +
            ";\n"
            "    root " +
            dir_ + "/www;\n    " + serverConfig_ +
            "\n"
            "  }\n"
            "}\n";
        WriteFile(dir_ + "/nginx.conf", conf);
    }

    std::string dir_;
    std::string serverConfig_;
    int port_ = 0;
    bool running_ = false;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace zq_test

#endif  // ZQ_TESTS_NETWORK_DOWNLOAD_SUPPORT_H
