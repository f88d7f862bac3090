package main

import (
	"bytes"
	"net/http"
)

// POST /testhost/apiversion?v=4.0 makes the service content name another API version (an
// older host); an empty v restores the simulator's own.
var apiVersion struct {
	value string
}

func init() {
	controlHandlers["apiversion"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		apiVersion.value = r.URL.Query().Get("v")
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "RetrieveServiceContent" {
			return answer
		}
		c.mu.Lock()
		v := apiVersion.value
		c.mu.Unlock()
		if v == "" {
			return answer
		}
		start := bytes.Index(answer, []byte("<apiVersion>"))
		end := bytes.Index(answer, []byte("</apiVersion>"))
		if start < 0 || end < start {
			return answer
		}
		out := append([]byte{}, answer[:start+len("<apiVersion>")]...)
		out = append(out, v...)
		return append(out, answer[end:]...)
	})
}
