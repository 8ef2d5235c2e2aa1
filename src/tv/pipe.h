// Pipe streams: local streams over named UNIX domain sockets, with the
// callbacks, thread rule and deferred error reporting of the other
// streams.  Reading, writing and closing go through tv_read_start,
// tv_write and tv_close; tv_connect, tv_listen and the socket options
// refuse pipe streams (-22).
#pragma once
#include "tv/tv.h"

typedef struct tv_pipe_s : tv_stream_s {
  uv_pipe_t pipe;  // set up lazily; data == this stream once set up
  int ipc;         // handle passing (uv_pipe_init); accepted pipes inherit it
} tv_pipe_t;

// -22 without loop or stream.
int tv_pipe_init(tv_loop_t* loop, tv_pipe_t* stream, int ipc);
// Connects to the name; the result reaches cb.  From another thread: -22
// without a name, -12 when the request cannot be allocated.
int tv_pipe_connect(tv_pipe_t* stream, const char* name, tv_connect_cb cb);
// Binds and listens; returns the result, also when called from another
// thread (which waits for the loop thread).  Accepted streams are
// tv_pipe_t records that the owner frees in their close callback.
int tv_pipe_listen(tv_pipe_t* stream, const char* name, int backlog, tv_connection_cb cb);
