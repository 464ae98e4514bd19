"""A real SOAP client against the web-service endpoint behind lighttpd.

zeep reads each service's WSDL from its "?WSDL" URL and calls its
operations; every result is printed on one line for the calling test to
compare. Usage: zeep_client.py DOCUMENT_SERVICE_URL RPC_SERVICE_URL
"""
import sys

from zeep import Client
from zeep.exceptions import Fault


def main(document_url, rpc_url):
    client = Client(document_url + "?WSDL")
    print("Greet", client.service.Greet(name="J\u00fcrgen & <Co>", times=3))
    order = client.service.GetOrder(OrderId=12)
    print("GetOrder", order.id, [(line.sku, line.qty) for line in order.lines.Line])
    total = client.service.Sum(a=1, Total=2.5)
    print("Sum", total.SumResult, total.Total)
    try:
        client.service.Fail()
        print("Fail no fault")
    except Fault as fault:
        print("Fail", fault.code, fault.message)

    rpc = Client(rpc_url + "?WSDL")
    print("Echo", rpc.service.Echo(text="hi there"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
