// helmctl: the administration of the web application server from the
// command line, over the same core as the window program.
//
//   helmctl [--yes] [--retry N] COMMAND ...
//     apps                               the configured applications
//     service status|start|stop|restart
//     app start|stop|restart|delete NAME
//     stats NAME                         the application's counters
//     sessions|processes|events NAME [--sort COLUMN [--desc]]
//     terminate NAME SESSION
//     clear-events NAME
//     refresh-interval
//     help [TOPIC]
//
// Questions and messages go to standard error as "caption: text"; a question
// is answered Yes with --yes, Retry up to N times with --retry N, otherwise
// No or Cancel. Lists go to standard output, a line of column titles and a
// line per row, tab-separated; within a field a backslash, tab, line end or
// other control character is written as an escape ("\\", "\t", "\n", "\r",
// "\xNN"). A command that is not available at the moment
// is refused with "Not available now: " and the reason.
#pragma once
#include <string>
#include <vector>

enum : int { HELMCTL_OK = 0, HELMCTL_FAILED = 1, HELMCTL_USAGE = 2 };

extern const char HELMCTL_USAGE_TEXT[];

// One run over the arguments after the program name; the exit code.
int helmctlRun(const std::vector<std::string>& args);
