#pragma once

#include "DevServer.h"

#include <string>
#include <vector>

/** What the end-to-end tests of the Standalone program and of the editor in the test host share. */
namespace vorn::e2e
{
/** True when an X display is set, which the web view needs. */
bool haveDisplay();

/** haveDisplay(); when there is none, says so, and that every end-to-end test is skipped. */
bool haveDisplayOrExplain();

/** Prints a measured figure as a "[ MEASURE  ]" line and records it with the test's results. */
void reportMeasure (const std::string& what, double value, const char* unit = "ms");

/** The value below which `fraction` of `values` lie (0.5: the median); 0 for no values. */
double percentile (std::vector<double> values, double fraction);

/** Dev server options for tests: the page calls nothing by itself, only what a test asks for. */
DevServer::Options quietPageOptions();

/** The ids of processes that are alive (not zombies) and whose parent is `parentId`. */
std::vector<int> livingChildren (int parentId);

/** Processes that are alive (not zombies) and whose parent is `parentId`. */
int countLivingChildren (int parentId);

/** Processes that are alive (not zombies) in the process group `groupId`. */
int countLivingInGroup (int groupId);
} // namespace vorn::e2e
