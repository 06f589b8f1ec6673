// The page's stand-in for threads (inline_threads.cpp): work handed to a
// thread waits until the page has time for it.
#pragma once

namespace web {

// Runs the work started on threads so far (the front end calls it between
// frames).
void run_thread_work();

}  // namespace web
