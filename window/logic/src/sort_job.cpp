// Running a planned job; kept apart from the planning so that the planning needs no engine.
#include <dravik/sort_command.hpp>

namespace dravik {

void run_sort_job(const SortJob& job, const EngineHooks& hooks) {
    prc_sort(job.type, job.readfile, job.writefile, job.startrec, job.ichi, job.len, hooks);
}

}  // namespace dravik
