// The output thread's scheduling: the thread that makes the samples is
// woken every few milliseconds and must answer within the lead, however
// busy the machine is. Where the system allows it (CAP_SYS_NICE, or an
// RLIMIT_RTPRIO above 0, as for the sound server itself), it gets a low
// real-time priority, so busy programs of ordinary priority never hold it
// up; elsewhere it stays as it is. It does a few hundred microseconds of
// work per request, so it can starve nothing.
#pragma once

// For the calling thread; once per thread is enough.
void raise_output_thread_priority();
