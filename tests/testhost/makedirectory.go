package main

import (
	"encoding/xml"
	"os"
	"path/filepath"
	"strings"

	"github.com/vmware/govmomi/simulator"
)

// MakeDirectory on a folder that exists answers FileAlreadyExists, as a host does (the
// simulator succeeds).
func init() {
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "MakeDirectory" {
			return nil, false
		}
		name := elementText(body, "name")
		folder, ok := datastoreFolder(name)
		if !ok {
			return nil, false
		}
		if info, err := os.Stat(folder); err != nil || !info.IsDir() {
			return nil, false
		}
		var text strings.Builder
		_ = xml.EscapeText(&text, []byte(name))
		return soapEnvelope(`<soapenv:Fault><faultcode>ServerFaultCode</faultcode>` +
			`<faultstring>Cannot complete the operation because the file or folder ` + text.String() + ` already exists</faultstring>` +
			`<detail><FileAlreadyExistsFault xmlns="urn:vim25" xsi:type="FileAlreadyExists"><file>` + text.String() +
			`</file></FileAlreadyExistsFault></detail></soapenv:Fault>`), true
	})
}

// datastoreFolder maps "[name] path" to the local folder of that datastore's path.
func datastoreFolder(dsPath string) (string, bool) {
	if !strings.HasPrefix(dsPath, "[") {
		return "", false
	}
	end := strings.Index(dsPath, "]")
	if end < 0 {
		return "", false
	}
	name, rel := dsPath[1:end], strings.TrimSpace(dsPath[end+1:])
	if strings.Contains(rel, "..") {
		return "", false
	}
	for _, e := range simulator.Map.All("Datastore") {
		ds := e.(*simulator.Datastore)
		if ds.Name == name {
			return filepath.Join(ds.Info.GetDatastoreInfo().Url, rel), true
		}
	}
	return "", false
}
