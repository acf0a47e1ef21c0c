#pragma once

#include <functional>

namespace vorn::test
{
/** Runs the message loop until every job posted before this call has run. Message thread only. */
void dispatchPostedJobs();

/** Runs the message loop until `done` holds; false when `timeoutMs` passed first. Message thread only. */
bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs);
} // namespace vorn::test
