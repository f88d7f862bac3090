package main

import (
	"crypto/subtle"
	"net/http"
	"net/http/httptest"
	"strings"

	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/soap"
)

// folderAllowed: datastore transfers need the host's user and password (basic
// authentication) or the cookie of a live session.
func (g *guard) folderAllowed(r *http.Request) bool {
	if transfersRefused.Load() {
		return false
	}
	if user, password, ok := r.BasicAuth(); ok {
		return sameText(user, g.user) && sameText(password, g.password)
	}
	cookie, err := r.Cookie(soap.SessionCookieName)
	return err == nil && g.sessionLive(r, cookie)
}

func sameText(a, b string) bool {
	return subtle.ConstantTimeCompare([]byte(a), []byte(b)) == 1
}

// sessionLive asks the simulator itself, so logouts and expired sessions count as it counts
// them: CurrentTime is refused without a session.
func (g *guard) sessionLive(r *http.Request, cookie *http.Cookie) bool {
	const body = `<?xml version="1.0" encoding="UTF-8"?>` +
		`<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/">` +
		`<soapenv:Body><CurrentTime xmlns="urn:vim25">` +
		`<_this type="ServiceInstance">ServiceInstance</_this>` +
		`</CurrentTime></soapenv:Body></soapenv:Envelope>`
	probe := httptest.NewRequest(http.MethodPost, vim25.Path, strings.NewReader(body))
	probe.AddCookie(&http.Cookie{Name: cookie.Name, Value: cookie.Value})
	// The simulator records the caller's address and agent in the session it finds.
	probe.RemoteAddr = r.RemoteAddr
	probe.Header.Set("User-Agent", r.UserAgent())
	answer := httptest.NewRecorder()
	g.next.ServeHTTP(answer, probe)
	return answer.Code == http.StatusOK
}
