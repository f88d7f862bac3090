package main

import (
	"fmt"
	"net/http"
	"sync/atomic"
	"time"
)

// GET /testhost/hostwork answers the nanoseconds the host has spent so far on work a real host
// does differently: copying disk data when a snapshot freezes it, and comparing frozen copies
// to answer changed-area queries. A benchmark takes the difference around an operation to tell
// the host's share from the program's.
var hostWorkNs atomic.Int64

// countHostWork adds the time since start to the host's work.
func countHostWork(start time.Time) { hostWorkNs.Add(int64(time.Since(start))) }

func init() {
	controlHandlers["hostwork"] = controlHandler{http.MethodGet, func(_ *control, w http.ResponseWriter, _ *http.Request) {
		fmt.Fprintf(w, "%d", hostWorkNs.Load())
	}}
}
