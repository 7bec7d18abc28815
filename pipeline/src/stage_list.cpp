// The planned stages of one pipeline run.
#include "pipeline/stage_list.h"

#include <cassert>

namespace Velbrook {

namespace {

// Plan makes a named child stage under a parent and keeps it, and Take later hands the kept stages
// back one by one, moving `current` on. Stages therefore have to be taken in the order they were
// planned. PlanApart makes the same kind of stage but leaves it out of the list, so Take and Names
// do not see it.
std::shared_ptr<Progress::Worker> NewStage(Progress::Worker& parent, const std::string& name)
{
    auto stage = parent.NewChild(Progress::Info::ALL);
    stage->SetForwardSingleChild(true);
    stage->SetName(name);
    return stage;
}

} // namespace

std::shared_ptr<Progress::Worker> StageList::Plan(Progress::Worker& parent, const std::string& name)
{
    workers.push_back(NewStage(parent, name));
    return workers.back();
}

std::shared_ptr<Progress::Worker> StageList::PlanApart(Progress::Worker& parent, const std::string& name)
{
    return NewStage(parent, name);
}

std::shared_ptr<Progress::Worker> StageList::Take(const char* name)
{
    // Past the last planned stage, a build without asserts still returns a worker, made on its own
    // and not as a child of the run's progress.
    if (current >= workers.size()) {
        assert(!"a stage was taken that was not planned");
        auto detached = std::make_shared<Progress::Worker>(name);
        detached->SetSelf(detached);
        return detached;
    }
    auto stage = workers[current++];
    assert(stage->GetName() == name);
    (void)name;
    return stage;
}

std::vector<std::string> StageList::Names() const
{
    std::vector<std::string> names;
    for (const auto& w : workers)
        names.push_back(w->GetName());
    return names;
}

} // namespace Velbrook
