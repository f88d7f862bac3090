package main

import "net/http"

// GET /testhost/lastrequest?op=NAME answers the last request body of that operation (empty
// when there was none), so a test can see what was sent; GET /testhost/requests?op=NAME how
// many requests of it the host has served.
var (
	lastRequests = map[string][]byte{}
	opRequests   = map[string]int{}
)

func init() {
	controlHandlers["lastrequest"] = controlHandler{http.MethodGet, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		body := lastRequests[r.URL.Query().Get("op")]
		c.mu.Unlock()
		_, _ = w.Write(body)
	}}
	interceptors = append([]func(c *control, op string, body []byte) ([]byte, bool){
		func(c *control, op string, body []byte) ([]byte, bool) {
			c.mu.Lock()
			lastRequests[op] = append([]byte{}, body...)
			opRequests[op]++
			c.mu.Unlock()
			return nil, false
		}}, interceptors...)
}
