package main

import (
	"fmt"
	"net/http"
	"strconv"
	"sync"
	"sync/atomic"
)

// Datastore transfers a test can watch and turn away:
//
//	POST /testhost/redirecttransfers?status=S&to=PATH
//	    every datastore transfer but one of PATH itself answers status S with "Location: PATH"
//	    (a path with its query on this host) and a small page, as a host or a proxy in front of
//	    it may; status=0 ends it.
//	GET  /testhost/transfers
//	    the number of datastore transfer requests so far, refused ones included.
var (
	transferCount atomic.Int64
	redirect      struct {
		mu     sync.Mutex
		status int
		to     string
	}
)

func init() {
	controlHandlers["redirecttransfers"] = controlHandler{http.MethodPost, func(_ *control, w http.ResponseWriter, r *http.Request) {
		status, err := strconv.Atoi(r.URL.Query().Get("status"))
		if err != nil || (status != 0 && (status < 300 || status > 399)) {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		redirect.mu.Lock()
		redirect.status, redirect.to = status, r.URL.Query().Get("to")
		redirect.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	controlHandlers["transfers"] = controlHandler{http.MethodGet, func(_ *control, w http.ResponseWriter, _ *http.Request) {
		fmt.Fprintf(w, "%d", transferCount.Load())
	}}
}

// redirectTransfer answers an armed redirect; false when none is armed or r asks for its target.
func redirectTransfer(w http.ResponseWriter, r *http.Request) bool {
	redirect.mu.Lock()
	status, to := redirect.status, redirect.to
	redirect.mu.Unlock()
	if status == 0 || r.RequestURI == to {
		return false
	}
	w.Header().Set("Location", to)
	w.Header().Set("Content-Type", "text/html")
	w.WriteHeader(status)
	_, _ = w.Write([]byte("<html><body>moved</body></html>\n"))
	return true
}
