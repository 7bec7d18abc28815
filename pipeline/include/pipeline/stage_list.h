#pragma once
// The planned stages of one pipeline run: every stage is a progress node
// below a layer worker (an equal share of it, passing on the status of its
// single child), planned before the run in the order in which the run takes
// them. The run takes each planned stage exactly once, in plan order, also
// stages in which nothing is done; a stage taken under another name than
// planned is a programming error (reported by an assertion, the run goes on).
//
// Threads: the job's runner thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"

namespace Velbrook {

struct StageList {
    std::vector<std::shared_ptr<Progress::Worker>> workers;   // in plan order
    std::size_t current = 0;                                   // the next one to take

    // A new stage named `name` below `parent`, appended to the plan.
    std::shared_ptr<Progress::Worker> Plan(Progress::Worker& parent, const std::string& name);
    // A stage that shows below `parent` but is not taken by the run.
    static std::shared_ptr<Progress::Worker> PlanApart(Progress::Worker& parent, const std::string& name);
    // The next planned stage; `name` is the one expected. A new detached
    // worker when the plan is used up (also a programming error).
    std::shared_ptr<Progress::Worker> Take(const char* name);
    bool AllTaken() const { return current == workers.size(); }
    // The planned names, in order.
    std::vector<std::string> Names() const;
};

} // namespace Velbrook
