package main

import (
	"bytes"
	"crypto/subtle"
	"encoding/xml"
	"fmt"
	"io"
	"net/http"
	"net/http/httptest"
	"strconv"
	"strings"
	"sync"

	"github.com/vmware/govmomi/vim25/soap"
)

// control lets a test steer the host through /testhost/... paths, which need the generated
// user and password (basic authentication):
//
//	GET  /testhost/requests  the number of SOAP requests served so far (?op=NAME: of that operation)
//	POST /testhost/expire    every session known so far ends, as if it timed out
//
// An ended session's cookie is dropped from later requests, so the simulator answers as a
// host does for a session it no longer knows: NotAuthenticated faults, and NotAuthenticated
// in the missingSet of property answers.
type control struct {
	next     http.Handler
	user     string
	password string

	mu       sync.Mutex
	requests int
	sessions map[string]bool // cookie value -> ended
}

const controlPrefix = "/testhost/"

func newControl(next http.Handler, user, password string) http.Handler {
	return &control{next: next, user: user, password: password, sessions: map[string]bool{}}
}

func (c *control) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	if strings.HasPrefix(r.URL.Path, controlPrefix) {
		c.serveControl(w, r)
		return
	}
	if r.Method != http.MethodPost || !isSoapPath(r.URL.Path) {
		c.next.ServeHTTP(w, r)
		return
	}
	c.mu.Lock()
	c.requests++
	c.mu.Unlock()
	c.dropEndedSession(r)
	body, err := io.ReadAll(r.Body)
	_ = r.Body.Close()
	if err != nil {
		w.WriteHeader(http.StatusBadRequest)
		return
	}
	op := soapOperation(body)
	if err := checkRequestOrder(body); err != nil {
		writeInvalidRequest(w, err.Error())
		return
	}
	if answer, ok := c.intercept(op, body); ok {
		writeSoapAnswer(w, op, answer)
		return
	}
	r.Body = io.NopCloser(bytes.NewReader(body))
	rec := httptest.NewRecorder()
	c.next.ServeHTTP(rec, r)
	answer := rec.Body.Bytes()
	for _, rw := range rewriters {
		answer = rw(c, op, answer)
	}
	for k, v := range rec.Header() {
		w.Header()[k] = v
	}
	c.noteNewSession(w)
	if writePadded(op, w, rec.Code, answer) {
		return
	}
	w.Header().Set("Content-Length", strconv.Itoa(len(answer)))
	w.WriteHeader(rec.Code)
	_, _ = w.Write(answer)
}

// Files changing what the simulator does register here from their init: an interceptor answers
// a request itself (a whole SOAP envelope), a rewriter changes the simulator's answer.
var (
	interceptors []func(c *control, op string, body []byte) ([]byte, bool)
	rewriters    []func(c *control, op string, answer []byte) []byte
)

func (c *control) intercept(op string, body []byte) ([]byte, bool) {
	for _, in := range interceptors {
		if answer, ok := in(c, op, body); ok {
			return answer, true
		}
	}
	return nil, false
}

func writeSoapAnswer(w http.ResponseWriter, op string, answer []byte) {
	w.Header().Set("Content-Type", "text/xml; charset=utf-8")
	code := http.StatusOK
	if bytes.Contains(answer, []byte("<soapenv:Fault>")) {
		code = http.StatusInternalServerError
	}
	if writePadded(op, w, code, answer) {
		return
	}
	w.WriteHeader(code)
	_, _ = w.Write(answer)
}

// soapEnvelope wraps body elements as the simulator's answers do.
func soapEnvelope(body string) []byte {
	return []byte(xml.Header +
		`<soapenv:Envelope xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"` +
		` xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"` +
		` xmlns:xsd="http://www.w3.org/2001/XMLSchema"` +
		` xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">` +
		`<soapenv:Body>` + body + `</soapenv:Body></soapenv:Envelope>`)
}

// soapOperation names the request's operation: the first element inside the SOAP body.
func soapOperation(body []byte) string {
	d := xml.NewDecoder(bytes.NewReader(body))
	inBody := false
	for {
		tok, err := d.Token()
		if err != nil {
			return ""
		}
		if se, ok := tok.(xml.StartElement); ok {
			if inBody {
				return se.Name.Local
			}
			inBody = se.Name.Local == "Body"
		}
	}
}

// elementText is the text of the first element named local in body ("" when none).
func elementText(body []byte, local string) string {
	d := xml.NewDecoder(bytes.NewReader(body))
	for {
		tok, err := d.Token()
		if err != nil {
			return ""
		}
		if se, ok := tok.(xml.StartElement); ok && se.Name.Local == local {
			var text string
			if d.DecodeElement(&text, &se) != nil {
				return ""
			}
			return text
		}
	}
}

func (c *control) serveControl(w http.ResponseWriter, r *http.Request) {
	user, password, ok := r.BasicAuth()
	if !ok || subtle.ConstantTimeCompare([]byte(user), []byte(c.user)) != 1 ||
		subtle.ConstantTimeCompare([]byte(password), []byte(c.password)) != 1 {
		w.WriteHeader(http.StatusUnauthorized)
		return
	}
	name := strings.TrimPrefix(r.URL.Path, controlPrefix)
	if handler, ok := controlHandlers[name]; ok && r.Method == handler.method {
		handler.serve(c, w, r)
		return
	}
	w.WriteHeader(http.StatusNotFound)
}

type controlHandler struct {
	method string
	serve  func(c *control, w http.ResponseWriter, r *http.Request)
}

// Files adding a control path register it here from their init.
var controlHandlers = map[string]controlHandler{
	"requests": {http.MethodGet, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		n := c.requests
		if op := r.URL.Query().Get("op"); op != "" {
			n = opRequests[op]
		}
		c.mu.Unlock()
		fmt.Fprintf(w, "%d", n)
	}},
	"expire": {http.MethodPost, func(c *control, w http.ResponseWriter, _ *http.Request) {
		c.mu.Lock()
		for key := range c.sessions {
			c.sessions[key] = true
		}
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}},
}

// dropEndedSession removes the session cookie of an ended session from the request.
func (c *control) dropEndedSession(r *http.Request) {
	cookie, err := r.Cookie(soap.SessionCookieName)
	if err != nil {
		return
	}
	c.mu.Lock()
	ended, known := c.sessions[cookie.Value]
	if !known {
		c.sessions[cookie.Value] = false
	}
	c.mu.Unlock()
	if !ended {
		return
	}
	var kept []string
	for _, other := range r.Cookies() {
		if other.Name != soap.SessionCookieName {
			kept = append(kept, other.String())
		}
	}
	r.Header.Del("Cookie")
	if len(kept) > 0 {
		r.Header.Set("Cookie", strings.Join(kept, "; "))
	}
}

// noteNewSession records the session a Login answer set.
func (c *control) noteNewSession(w http.ResponseWriter) {
	for _, line := range w.Header()["Set-Cookie"] {
		header := http.Header{"Set-Cookie": {line}}
		for _, cookie := range (&http.Response{Header: header}).Cookies() {
			if cookie.Name == soap.SessionCookieName {
				c.mu.Lock()
				if _, known := c.sessions[cookie.Value]; !known {
					c.sessions[cookie.Value] = false
				}
				c.mu.Unlock()
			}
		}
	}
}
