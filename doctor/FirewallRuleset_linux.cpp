// The host firewall's ruleset on Linux: libnftables lists it as JSON, as
// `nft -j list ruleset` does (rules made with iptables-nft included).
#include <nftables/libnftables.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "FirewallCheck.h"

namespace doctor {

namespace {

// Standard error turned into a scratch file while it lives: the library writes some
// of its complaints there itself (an ordinary user's "Operation not permitted (you
// must be root)"), past its own error buffer. text() gives what was written.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
            restore();
        }
    }
    ~StderrCapture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() {
        restore();
        std::string written;
        if (file_ == nullptr) return written;
        std::rewind(file_);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) written.append(buffer, n);
        return written;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

void trimEnd(std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

// The tables that the older iptables (iptables-legacy) has made in this network
// namespace: their rules live beside nftables, which cannot show them.
std::vector<std::string> legacyTables() {
    std::vector<std::string> tables;
    std::ifstream names("/proc/net/ip_tables_names");
    for (std::string name; std::getline(names, name);) {
        if (!name.empty()) tables.push_back(name);
    }
    return tables;
}

}  // namespace

RulesetRead readNftRuleset() {
    RulesetRead result;
    StderrCapture stray;
    result.legacyTables = legacyTables();
    struct ContextDeleter {
        void operator()(nft_ctx* context) const { nft_ctx_free(context); }
    };
    std::unique_ptr<nft_ctx, ContextDeleter> context(nft_ctx_new(NFT_CTX_DEFAULT));
    if (!context) {
        result.error = "libnftables could not start";
        return result;
    }
    nft_ctx_output_set_flags(context.get(), NFT_CTX_OUTPUT_JSON);
    nft_ctx_buffer_output(context.get());
    nft_ctx_buffer_error(context.get());
    const int status = nft_run_cmd_from_buffer(context.get(), "list ruleset");
    std::string strayText = stray.text();
    trimEnd(strayText);
    const char* output = nft_ctx_get_output_buffer(context.get());
    const char* error = nft_ctx_get_error_buffer(context.get());
    if (status != 0) {
        result.error = error != nullptr ? error : "";
        trimEnd(result.error);
        if (!strayText.empty())
            result.error = strayText + (result.error.empty() ? "" : "; ") + result.error;
        result.permissionDenied =
            ::geteuid() != 0 || result.error.find("Operation not permitted") != std::string::npos;
        return result;
    }
    result.read = true;
    result.json = output != nullptr ? output : "";
    return result;
}

}  // namespace doctor
