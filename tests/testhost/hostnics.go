package main

import (
	"bytes"
	"encoding/xml"
	"net/http"
	"strings"
)

// POST /testhost/hostnics?console=A,B&management=C gives every host service-console NICs with
// the addresses A and B in its network information, and makes QueryNetConfig of the
// "management" type answer one selected NIC with the address C (the simulator has no virtual
// NIC manager object). Empty values take the addition back.
var hostNics struct {
	console    []string
	management string
}

func init() {
	controlHandlers["hostnics"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		hostNics.console = nil
		if v := r.URL.Query().Get("console"); v != "" {
			hostNics.console = strings.Split(v, ",")
		}
		hostNics.management = r.URL.Query().Get("management")
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		c.mu.Lock()
		address := hostNics.management
		c.mu.Unlock()
		if op != "QueryNetConfig" || address == "" || elementText(body, "nicType") != "management" {
			return nil, false
		}
		const key = "management.key-vim.host.VirtualNic-vmk9"
		return soapEnvelope(`<QueryNetConfigResponse xmlns="urn:vim25"><returnval><nicType>management</nicType>` +
			`<multiSelectAllowed>true</multiSelectAllowed>` +
			`<candidateVnic><device>vmk8</device><key>other</key><portgroup>VM Network</portgroup><spec><ip><dhcp>false</dhcp>` +
			`<ipAddress>192.0.2.1</ipAddress></ip></spec></candidateVnic>` +
			`<candidateVnic><device>vmk9</device><key>` + key + `</key><portgroup>Management</portgroup><spec><ip><dhcp>false</dhcp>` +
			`<ipAddress>` + escaped(address) + `</ipAddress></ip></spec></candidateVnic>` +
			`<selectedVnic>` + key + `</selectedVnic></returnval></QueryNetConfigResponse>`), true
	})
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "RetrievePropertiesEx" && op != "RetrieveProperties" {
			return answer
		}
		c.mu.Lock()
		console := hostNics.console
		c.mu.Unlock()
		if len(console) == 0 {
			return answer
		}
		var nics strings.Builder
		for i, a := range console {
			nics.WriteString(`<consoleVnic><device>vswif` + string(rune('0'+i)) + `</device><portgroup>Service Console</portgroup>` +
				`<spec><ip><dhcp>false</dhcp><ipAddress>` + escaped(a) + `</ipAddress></ip></spec></consoleVnic>`)
		}
		// Each host's network information is the last child of its property's value.
		var out []byte
		rest := answer
		for {
			at := bytes.Index(rest, []byte(`:type="HostNetworkInfo"`))
			if at < 0 {
				break
			}
			end := bytes.Index(rest[at:], []byte("</propSet>"))
			if end < 0 {
				break
			}
			valEnd := bytes.LastIndex(rest[:at+end], []byte("</val>"))
			if valEnd < at {
				break
			}
			out = append(out, rest[:valEnd]...)
			out = append(out, nics.String()...)
			rest = rest[valEnd:]
			// Past this value's end tag before looking for the next.
			out = append(out, rest[:len("</val>")]...)
			rest = rest[len("</val>"):]
		}
		return append(out, rest...)
	})
}

func escaped(s string) string {
	var b strings.Builder
	_ = xml.EscapeText(&b, []byte(s))
	return b.String()
}
