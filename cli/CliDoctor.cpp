/*
 * Prints the text of each check the doctor makes of this PC; one problem among them is enough for
 * EXIT_FAILED.
 */
#include "CliDoctor.h"

#include <ostream>

#include "ExitCodes.h"

namespace vcli {

int commandDoctor(std::ostream& out, const std::function<doctor::RulesetRead()>& readFirewall,
                  const char* home) {
    bool problem = false;
    for (const doctor::CheckLine& line : doctor::checkThisPc(readFirewall, home)) {
        out << line.text << "\n";
        problem = problem || line.problem;
    }
    return problem ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace vcli
