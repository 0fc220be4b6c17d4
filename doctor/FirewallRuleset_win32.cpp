// The host firewall on Windows: this version does not read the Windows Firewall's
// rules, so doctor says it cannot tell rather than guess.
#include "FirewallCheck.h"

namespace doctor {

RulesetRead readNftRuleset() {
    RulesetRead result;
    result.notRead = true;
    result.error = "the Windows Firewall is not read by this version";
    return result;
}

}  // namespace doctor
