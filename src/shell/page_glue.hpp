#pragma once
// The script the shell puts into its page before the page's own scripts run.
namespace velto {
extern const char* const kPageGlueScript;
}
