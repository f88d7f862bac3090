package main

import "net/http"

// POST /testhost/refuselogin?on=1 makes every later Login fail as a wrong password does, so a
// test can see a lost session that cannot be logged in again; on=0 lets logins through again.
var refuseLogins bool

func init() {
	controlHandlers["refuselogin"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		refuseLogins = r.URL.Query().Get("on") == "1"
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		c.mu.Lock()
		refuse := refuseLogins
		c.mu.Unlock()
		if op != "Login" || !refuse {
			return nil, false
		}
		return soapEnvelope(`<soapenv:Fault><faultcode>ServerFaultCode</faultcode>` +
			`<faultstring>Cannot complete login due to an incorrect user name or password.</faultstring>` +
			`<detail><InvalidLoginFault xmlns="urn:vim25" xsi:type="InvalidLogin"></InvalidLoginFault></detail>` +
			`</soapenv:Fault>`), true
	})
}
