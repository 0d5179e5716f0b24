#include "output/output_job.h"
#include "output/writers.h"

#include "shell/interaction.h"

namespace korvel {

int write_archive_output(OutputJob& job) {
    job.ui.message("Archive output is not available yet");
    return -1;
}

}  // namespace korvel
