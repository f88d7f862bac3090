package main

import (
	"bytes"
	"encoding/xml"
	"fmt"
	"net/http"
	"strconv"
)

// POST /testhost/pagesize?n=N makes RetrievePropertiesEx answer at most N objects a page, with
// a token for ContinueRetrievePropertiesEx (the simulator answers everything at once); 0 ends
// paging. A host pages by its own measure when the client names no page size, as ours does.
// endless=repeat makes a Continue answer name the token it was asked with again, endless=new
// makes every page name a new token, the last page's objects sent again without end; either
// gives up after endlessMost Continue answers (most=N sets another count) as an unknown token,
// so a client that never stops still ends.
type pager struct {
	size     int
	next     int
	endless  string
	most     int // Continue answers endless paging gives
	answered int // Continue answers since endless was set
	pages    map[string]pendingPages
}

const endlessMost = 1000

var paging pager

type pendingPages struct {
	head, tail string   // the answer around its objects, named as the Continue answer
	objects    [][]byte // the objects not yet sent
}

func init() {
	paging.pages = map[string]pendingPages{}
	controlHandlers["pagesize"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		n, err := strconv.Atoi(r.URL.Query().Get("n"))
		endless := r.URL.Query().Get("endless")
		most := endlessMost
		if text := r.URL.Query().Get("most"); text != "" && err == nil {
			most, err = strconv.Atoi(text)
		}
		if err != nil || n < 0 || most < 0 || (endless != "" && endless != "repeat" && endless != "new") {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		c.mu.Lock()
		paging.size, paging.endless, paging.most, paging.answered = n, endless, most, 0
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "RetrievePropertiesEx" {
			return answer
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		if paging.size == 0 {
			return answer
		}
		head, objects, tail, ok := splitObjects(answer)
		if !ok || len(objects) <= paging.size {
			return answer
		}
		rename := func(s string) string {
			return string(bytes.Replace([]byte(s), []byte("RetrievePropertiesExResponse"), []byte("ContinueRetrievePropertiesExResponse"), 1))
		}
		return paging.page(pendingPages{head: rename(head), tail: rename(tail), objects: objects}, head, tail)
	})
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "ContinueRetrievePropertiesEx" {
			return nil, false
		}
		c.mu.Lock()
		defer c.mu.Unlock()
		token := elementText(body, "token")
		p, ok := paging.pages[token]
		if paging.endless != "" {
			paging.answered++
			ok = ok && paging.answered <= paging.most
		}
		if !ok {
			return soapEnvelope(`<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>unknown token</faultstring>` +
				`<detail><InvalidArgumentFault xmlns="urn:vim25" xsi:type="InvalidArgument"><invalidProperty>token</invalidProperty>` +
				`</InvalidArgumentFault></detail></soapenv:Fault>`), true
		}
		if paging.endless == "repeat" {
			return paging.pageNamed(token, p), true
		}
		delete(paging.pages, token)
		return paging.page(p, p.head, p.tail), true
	})
}

// page answers the first page of p's objects and keeps the rest under a new token.
func (pg *pager) page(p pendingPages, head, tail string) []byte {
	var out bytes.Buffer
	out.WriteString(head)
	n := pg.size
	if n >= len(p.objects) && pg.endless != "new" {
		n = len(p.objects)
	} else {
		if n > len(p.objects) {
			n = len(p.objects)
		}
		rest := p.objects[n:]
		if len(rest) == 0 {
			rest = p.objects
		}
		pg.next++
		token := fmt.Sprintf("page-%d", pg.next)
		pg.pages[token] = pendingPages{head: p.head, tail: p.tail, objects: rest}
		out.WriteString("<token>" + token + "</token>")
	}
	for _, o := range p.objects[:n] {
		out.Write(o)
	}
	out.WriteString(tail)
	return out.Bytes()
}

// pageNamed answers the first page of p's objects under token again, p kept as it is.
func (pg *pager) pageNamed(token string, p pendingPages) []byte {
	n := pg.size
	if n > len(p.objects) {
		n = len(p.objects)
	}
	var out bytes.Buffer
	out.WriteString(p.head + "<token>" + token + "</token>")
	for _, o := range p.objects[:n] {
		out.Write(o)
	}
	out.WriteString(p.tail)
	return out.Bytes()
}

// splitObjects cuts a RetrievePropertiesEx answer into the text before its first "objects"
// element (after any token), the elements themselves, and the text after the last.
func splitObjects(answer []byte) (head string, objects [][]byte, tail string, ok bool) {
	d := xml.NewDecoder(bytes.NewReader(answer))
	var path []string
	start, first, last := int64(0), int64(-1), int64(-1)
	for {
		offset := d.InputOffset()
		tok, err := d.Token()
		if err != nil {
			break
		}
		switch t := tok.(type) {
		case xml.StartElement:
			if t.Name.Local == "objects" && len(path) > 0 && path[len(path)-1] == "returnval" {
				start = offset
				if first < 0 {
					first = offset
				}
			}
			path = append(path, t.Name.Local)
		case xml.EndElement:
			path = path[:len(path)-1]
			if t.Name.Local == "objects" && len(path) > 0 && path[len(path)-1] == "returnval" {
				end := d.InputOffset()
				objects = append(objects, answer[start:end])
				last = end
			}
		}
	}
	if first < 0 {
		return "", nil, "", false
	}
	return string(answer[:first]), objects, string(answer[last:]), true
}
