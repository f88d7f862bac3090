package main

import (
	"bytes"
	"encoding/xml"
	"io"
	"net/http"
	"reflect"
	"strings"

	"github.com/vmware/govmomi/simulator/esx"
)

// ESXi makes a new VM's default devices (PCI, IDE, PS/2 and SIO controllers, keyboard, mouse,
// video card, VMCI device) itself and ignores a CreateVM_Task device change that adds another
// one; the simulator adds it and refuses the whole VM when it takes the slot of its own
// (InvalidDeviceSpec). ignoreDefaultDeviceAdds takes such changes out of the request before the
// simulator reads it, after the order check has seen the request as sent.

var defaultDeviceTypes = func() map[string]bool {
	types := map[string]bool{}
	for _, d := range esx.VirtualDevice {
		types[reflect.TypeOf(d).Elem().Name()] = true
	}
	return types
}()

func ignoreDefaultDeviceAdds(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		if r.Method == http.MethodPost && isSoapPath(r.URL.Path) {
			body, err := io.ReadAll(r.Body)
			_ = r.Body.Close()
			if err != nil {
				w.WriteHeader(http.StatusBadRequest)
				return
			}
			body = withoutDefaultDeviceAdds(body)
			r.Body = io.NopCloser(bytes.NewReader(body))
			r.ContentLength = int64(len(body))
		}
		next.ServeHTTP(w, r)
	})
}

// withoutDefaultDeviceAdds cuts the config's deviceChange elements that add a default device
// out of a CreateVM_Task request; other requests and unreadable ones stay as they are.
func withoutDefaultDeviceAdds(body []byte) []byte {
	d := xml.NewDecoder(bytes.NewReader(body))
	method, ok := findMethod(d)
	if !ok || method.Name.Local != "CreateVM_Task" {
		return body
	}
	var drop []byteSpan
	var path []string
	var start int64
	var isAdd, isDefault bool
	for {
		before := d.InputOffset()
		tok, err := d.Token()
		if err != nil {
			return body
		}
		switch t := tok.(type) {
		case xml.StartElement:
			path = append(path, t.Name.Local)
			switch {
			case strings.Join(path, "/") == "config/deviceChange":
				start, isAdd, isDefault = before, false, false
			case strings.Join(path, "/") == "config/deviceChange/device":
				isDefault = defaultDeviceTypes[localXsiType(t)]
			}
		case xml.CharData:
			if strings.Join(path, "/") == "config/deviceChange/operation" {
				isAdd = strings.TrimSpace(string(t)) == "add"
			}
		case xml.EndElement:
			if len(path) == 0 { // the method's end
				return splice(body, drop)
			}
			if strings.Join(path, "/") == "config/deviceChange" && isAdd && isDefault {
				drop = append(drop, byteSpan{start, d.InputOffset()})
			}
			path = path[:len(path)-1]
		}
	}
}

func localXsiType(e xml.StartElement) string {
	for _, a := range e.Attr {
		if a.Name.Local == "type" && (a.Name.Space == xsiNamespace || a.Name.Space == "xsi") {
			return a.Value[strings.LastIndexByte(a.Value, ':')+1:]
		}
	}
	return ""
}

type byteSpan struct{ start, end int64 }

// splice is body without the spans, which are in order and do not overlap.
func splice(body []byte, drop []byteSpan) []byte {
	if len(drop) == 0 {
		return body
	}
	var out []byte
	var from int64
	for _, s := range drop {
		out = append(out, body[from:s.start]...)
		from = s.end
	}
	return append(out, body[from:]...)
}
