// The texts the plan dialog writes: the plan itself, as a CSV file that the plan reader
// (and so the command line's apply) reads back into the same rows, and the rows' results
// in the command line's --csv form.
#pragma once

#include <string>
#include <vector>

#include "AddressPlan.h"

// The plan: a header naming mac and ip, and of adapter, name, mask and pool those that
// some row has; then a row per plan row ("auto" in ip for a row that takes its address
// from its pool). RFC 4180, CR LF.
std::string planCsvText(const std::vector<PlanRow>& rows);

// The rows as apply --csv gives them:
// line,mac,from,to,mask,network,mask_note,adapter,result,detail.
std::string planResultsCsvText(const std::vector<PlanRowReport>& rows);
