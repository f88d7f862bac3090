package main

import (
	"bytes"
	"net/http"
	"strconv"
)

// POST /testhost/quiescefail?count=N makes the next N quiesced CreateSnapshot_Task requests
// fail as a guest whose quiescing fails does (N=0 ends it; without count, all of them). The
// answer is the fault ESXi gives; snapshots without quiescing still work.
var quiesceFailures = 0 // -1: every request

const quiesceFailMessage = "An error occurred while quiescing the virtual machine. See the virtual machine's event log for details."

func init() {
	controlHandlers["quiescefail"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		n := -1
		if text := r.URL.Query().Get("count"); text != "" {
			var err error
			if n, err = strconv.Atoi(text); err != nil || n < 0 {
				w.WriteHeader(http.StatusBadRequest)
				return
			}
		}
		c.mu.Lock()
		quiesceFailures = n
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "CreateSnapshot_Task" || !bytes.Contains(body, []byte("<quiesce>true</quiesce>")) {
			return nil, false
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		if quiesceFailures == 0 {
			return nil, false
		}
		if quiesceFailures > 0 {
			quiesceFailures--
		}
		return soapEnvelope(`<soapenv:Fault><faultcode>ServerFaultCode</faultcode>` +
			`<faultstring>` + quiesceFailMessage + `</faultstring>` +
			`<detail><ApplicationQuiesceFaultFault xmlns="urn:vim25" xsi:type="ApplicationQuiesceFault">` +
			`</ApplicationQuiesceFaultFault></detail></soapenv:Fault>`), true
	})
}
