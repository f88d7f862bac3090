package main

import (
	"bytes"
	"io"
	"log"
	"net/http"
	"strings"

	"github.com/vmware/govmomi/vim25"
)

// guard stands in front of the simulator's handlers and adds what a real host checks and the
// simulator does not.
type guard struct {
	next     http.Handler
	user     string
	password string
}

func newGuard(next http.Handler, user, password string) http.Handler {
	return &guard{next: next, user: user, password: password}
}

const folderPrefix = "/folder/"

func (g *guard) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	switch {
	case strings.HasPrefix(r.URL.Path, folderPrefix):
		transferCount.Add(1)
		if !g.folderAllowed(r) {
			w.Header().Set("WWW-Authenticate", `Basic realm="VMware HTTP server"`)
			w.WriteHeader(http.StatusUnauthorized)
			return
		}
		if r.Method == http.MethodGet && redirectTransfer(w, r) {
			return
		}
	case r.Method == http.MethodPost && isSoapPath(r.URL.Path):
		body, err := io.ReadAll(r.Body)
		_ = r.Body.Close()
		if err != nil {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		if err := checkRequestOrder(body); err != nil {
			log.Printf("refused request: %v", err)
			writeInvalidRequest(w, err.Error())
			return
		}
		r.Body = io.NopCloser(bytes.NewReader(body))
	}
	g.next.ServeHTTP(w, r)
}

func isSoapPath(p string) bool {
	return p == vim25.Path || p == vim25.Path+"/vimService"
}
