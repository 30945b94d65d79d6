// One update of the installation its environment names, then exit: the process
// that launcher_interrupted_update_test starts and kills at chosen instants.
// Exits 0 when the update succeeded, 1 when it failed (the reason on stderr)
// and 2 when the environment names no release or installation.

#include <cstdio>
#include <cstdlib>

#include "common/config.hpp"
#include "updater/check.hpp"

namespace {

class QuietSink : public trovane::LauncherSink {
public:
    void set_status(trovane::LauncherStatus) override {}
    void set_installed_version(std::optional<std::string>) override {}
    void request_quit() override {}
};

}  // namespace

int main() {
    const char* release_url = std::getenv("TROVANE_TEST_RELEASE_URL");
    const char* install_dir = std::getenv("TROVANE_TEST_INSTALL_DIR");
    if (release_url == nullptr || install_dir == nullptr) {
        std::fprintf(stderr, "TROVANE_TEST_RELEASE_URL and TROVANE_TEST_INSTALL_DIR must name the release and the installation\n");
        return 2;
    }
    trovane::LauncherConfig config;
    config.release_url = release_url;
    config.install_dir = install_dir;
    QuietSink sink;
    trovane::Status status = trovane::check_and_update(sink, config);
    if (!status) std::fprintf(stderr, "%s\n", status.error().c_str());
    std::fflush(nullptr);
    return status ? 0 : 1;
}
