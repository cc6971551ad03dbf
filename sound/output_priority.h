// The output thread's scheduling: the thread that makes the samples is
// woken every few milliseconds and must answer within the lead, however
// busy the machine is. Where the system allows it (CAP_SYS_NICE, or an
// RLIMIT_NICE that reaches it), it runs at nice -11, as the sound server's
// own main thread does (the one that asks us for samples): busy programs of
// ordinary priority then hold it up for no more than a few milliseconds;
// elsewhere it stays as it is.
//
// Not a real-time class: a real-time thread cannot be preempted by the
// server thread that it wakes with every write, so the kernel wakes that
// one on another CPU each time, which on a virtual machine (an interrupt
// between processors leaves the guest) doubled the thread's CPU time for
// no gain: the server's main thread, not ours, is what runs late under load.
#pragma once

// For the calling thread (the output's threads, and the program's thread
// that posts the tone changes); once per thread is enough.
void raise_output_thread_priority();
// Whether the calling thread runs at that priority (or above).
bool output_thread_priority_raised();
