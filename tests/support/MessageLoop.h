#pragma once

namespace vorn::test
{
/** Runs the message loop until every job posted before this call has run. Message thread only. */
void dispatchPostedJobs();
} // namespace vorn::test
