// The host firewall's ruleset on Linux: libnftables lists it as JSON, as
// `nft -j list ruleset` does (rules made with iptables-nft included).
#include <nftables/libnftables.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>

#include "FirewallCheck.h"

namespace vcli {

namespace {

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
    const char* output = nft_ctx_get_output_buffer(context.get());
    const char* error = nft_ctx_get_error_buffer(context.get());
    if (status != 0) {
        result.error = error != nullptr ? error : "";
        while (!result.error.empty() &&
               std::isspace(static_cast<unsigned char>(result.error.back())))
            result.error.pop_back();
        result.permissionDenied =
            ::geteuid() != 0 || result.error.find("Operation not permitted") != std::string::npos;
        return result;
    }
    result.read = true;
    result.json = output != nullptr ? output : "";
    return result;
}

}  // namespace vcli
