package main

import "net/http"

// POST /testhost/ignore-shutdown?vm=VALUE makes that VM's guest ignore ShutdownGuest: the call
// is answered, the VM keeps running (the simulator powers off at once).
var ignoreShutdown = map[string]bool{}

func init() {
	controlHandlers["ignore-shutdown"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		ignoreShutdown[r.URL.Query().Get("vm")] = true
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "ShutdownGuest" {
			return nil, false
		}
		c.mu.Lock()
		ignored := ignoreShutdown[elementText(body, "_this")]
		c.mu.Unlock()
		if !ignored {
			return nil, false
		}
		return soapEnvelope(`<ShutdownGuestResponse xmlns="urn:vim25"></ShutdownGuestResponse>`), true
	})
}
