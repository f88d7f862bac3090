package main

import (
	"net/http"
	"sync/atomic"
)

// POST /testhost/refusetransfers?on=1 makes every datastore transfer answer 401, as a host does
// once the user's password has changed under a running session; on=0 ends it.
var transfersRefused atomic.Bool

func init() {
	controlHandlers["refusetransfers"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		transfersRefused.Store(r.URL.Query().Get("on") == "1")
		w.WriteHeader(http.StatusNoContent)
	}}
}
