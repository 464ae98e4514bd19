<?xml version="1.0" encoding="UTF-8"?>
<!--
  Visual Morvex 12.0: the WSDL 1.1 document of a web service, made from its
  web-service metadata. It describes what the endpoint answers: one SOAP 1.1
  binding over HTTP, document/literal (operation elements in the service's
  namespace, struct members and array items as the responses write them) or,
  for an RPC service, rpc/encoded with simple types; faults are the generic
  soap:Server fault, so none is declared, and no header is declared.
  Parameters: qualifiedWebServiceUrl (the SOAP address), webServiceUrl and
  hostname.
-->
<xsl:stylesheet version="1.0"
                xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:wsm="urn:visual-morvex:web-service-metadata:12.0"
                xmlns:exsl="http://exslt.org/common"
                xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
                xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
                xmlns:xsd="http://www.w3.org/2001/XMLSchema"
                exclude-result-prefixes="wsm exsl">
  <xsl:output method="xml" encoding="utf-8" indent="yes"/>

  <xsl:param name="webServiceUrl" select="''"/>
  <xsl:param name="qualifiedWebServiceUrl" select="''"/>
  <xsl:param name="hostname" select="''"/>

  <xsl:variable name="ns" select="/wsm:webServiceObject/@namespace"/>
  <xsl:variable name="service" select="/wsm:webServiceObject/@name"/>
  <xsl:variable name="rpc" select="/wsm:webServiceObject/@soapBodyStyle = 'rpc'"/>
  <xsl:variable name="encoding" select="'http://schemas.xmlsoap.org/soap/encoding/'"/>
  <xsl:variable name="operations"
                select="/wsm:webServiceObject/wsm:operation[not(@name = following-sibling::wsm:operation/@name)]"/>
  <xsl:variable name="structs"
                select="/wsm:webServiceObject/wsm:struct[not(@name = following-sibling::wsm:struct/@name)]"/>
  <!-- The prefix tns bound to the service's namespace, to be copied where
       references to the service's types and messages need it. -->
  <xsl:variable name="tnsHolder">
    <xsl:element name="tns:x" namespace="{$ns}"/>
  </xsl:variable>
  <xsl:variable name="tns" select="exsl:node-set($tnsHolder)/*/namespace::tns"/>

  <xsl:template match="/wsm:webServiceObject">
    <wsdl:definitions name="{$service}" targetNamespace="{$ns}">
      <xsl:copy-of select="$tns"/>
      <wsdl:types>
        <xsd:schema targetNamespace="{$ns}" elementFormDefault="qualified">
          <xsl:for-each select="$structs">
            <xsd:complexType name="{@name}">
              <xsd:sequence>
                <xsl:for-each select="wsm:member">
                  <xsl:call-template name="element"/>
                </xsl:for-each>
              </xsd:sequence>
            </xsd:complexType>
          </xsl:for-each>
          <xsl:if test="not($rpc)">
            <xsl:for-each select="$operations">
              <xsd:element name="{@name}">
                <xsd:complexType>
                  <xsd:sequence>
                    <xsl:for-each select="wsm:parameter">
                      <xsl:call-template name="element"/>
                    </xsl:for-each>
                  </xsd:sequence>
                </xsd:complexType>
              </xsd:element>
              <xsd:element name="{@name}Response">
                <xsd:complexType>
                  <!-- A response without values still holds the blank
                       lines of its layout. -->
                  <xsl:if test="not(string(@returnTypeRef) != '' or string(@returnType) != '' or
                                wsm:parameter[@byref = 'true' or @byref = '1'])">
                    <xsl:attribute name="mixed">true</xsl:attribute>
                  </xsl:if>
                  <xsd:sequence>
                    <xsl:if test="string(@returnTypeRef) != '' or string(@returnType) != ''">
                      <xsl:call-template name="element">
                        <xsl:with-param name="name" select="concat(@name, 'Result')"/>
                        <xsl:with-param name="typeRef" select="string(@returnTypeRef)"/>
                        <xsl:with-param name="type" select="string(@returnType)"/>
                        <xsl:with-param name="dims" select="number(concat('0', translate(normalize-space(@returnTypeArrayDimCount), '+', '')))"/>
                      </xsl:call-template>
                    </xsl:if>
                    <xsl:for-each select="wsm:parameter[@byref = 'true' or @byref = '1']">
                      <xsl:call-template name="element"/>
                    </xsl:for-each>
                  </xsd:sequence>
                </xsd:complexType>
              </xsd:element>
            </xsl:for-each>
          </xsl:if>
        </xsd:schema>
      </wsdl:types>

      <xsl:for-each select="$operations">
        <xsl:choose>
          <xsl:when test="$rpc">
            <wsdl:message name="{@name}SoapIn">
              <xsl:for-each select="wsm:parameter">
                <wsdl:part name="{@name}">
                  <xsl:call-template name="part-type"/>
                </wsdl:part>
              </xsl:for-each>
            </wsdl:message>
            <wsdl:message name="{@name}SoapOut">
              <xsl:if test="string(@returnTypeRef) != '' or string(@returnType) != ''">
                <wsdl:part name="{@name}Result">
                  <xsl:call-template name="part-type">
                    <xsl:with-param name="typeRef" select="string(@returnTypeRef)"/>
                    <xsl:with-param name="type" select="string(@returnType)"/>
                  </xsl:call-template>
                </wsdl:part>
              </xsl:if>
              <xsl:for-each select="wsm:parameter[@byref = 'true' or @byref = '1']">
                <wsdl:part name="{@name}">
                  <xsl:call-template name="part-type"/>
                </wsdl:part>
              </xsl:for-each>
            </wsdl:message>
          </xsl:when>
          <xsl:otherwise>
            <wsdl:message name="{@name}SoapIn">
              <wsdl:part name="parameters" element="tns:{@name}"/>
            </wsdl:message>
            <wsdl:message name="{@name}SoapOut">
              <wsdl:part name="parameters" element="tns:{@name}Response"/>
            </wsdl:message>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>

      <wsdl:portType name="{$service}Soap">
        <xsl:for-each select="$operations">
          <wsdl:operation name="{@name}">
            <wsdl:input message="tns:{@name}SoapIn"/>
            <wsdl:output message="tns:{@name}SoapOut"/>
          </wsdl:operation>
        </xsl:for-each>
      </wsdl:portType>

      <wsdl:binding name="{$service}Soap" type="tns:{$service}Soap">
        <soap:binding transport="http://schemas.xmlsoap.org/soap/http">
          <xsl:attribute name="style">
            <xsl:choose>
              <xsl:when test="$rpc">rpc</xsl:when>
              <xsl:otherwise>document</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
        </soap:binding>
        <xsl:for-each select="$operations">
          <wsdl:operation name="{@name}">
            <soap:operation soapAction="{$ns}/{@name}"/>
            <wsdl:input><xsl:call-template name="body"/></wsdl:input>
            <wsdl:output><xsl:call-template name="body"/></wsdl:output>
          </wsdl:operation>
        </xsl:for-each>
      </wsdl:binding>

      <wsdl:service name="{$service}">
        <wsdl:port name="{$service}Soap" binding="tns:{$service}Soap">
          <soap:address location="{$qualifiedWebServiceUrl}"/>
        </wsdl:port>
      </wsdl:service>
    </wsdl:definitions>
  </xsl:template>

  <xsl:template name="body">
    <xsl:choose>
      <xsl:when test="$rpc">
        <soap:body use="encoded" namespace="{$ns}" encodingStyle="{$encoding}"/>
      </xsl:when>
      <xsl:otherwise>
        <soap:body use="literal"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The type attribute of an RPC part (simple types only). -->
  <xsl:template name="part-type">
    <xsl:param name="typeRef" select="string(@typeRef)"/>
    <xsl:param name="type" select="string(@type)"/>
    <xsl:attribute name="type">
      <xsl:choose>
        <xsl:when test="$typeRef != ''">tns:<xsl:value-of select="$typeRef"/></xsl:when>
        <xsl:otherwise>xsd:<xsl:call-template name="xsd-type"><xsl:with-param name="type" select="$type"/></xsl:call-template></xsl:otherwise>
      </xsl:choose>
    </xsl:attribute>
  </xsl:template>

  <!-- An element of a member, parameter or result: simple, struct or an
       array of any dimension (anonymous types holding the items, named as
       the responses name them). A dimension count is read as the metadata
       reader reads it: blanks around it and a plus sign are allowed. -->
  <xsl:template name="element">
    <xsl:param name="name" select="@name"/>
    <xsl:param name="typeRef" select="string(@typeRef)"/>
    <xsl:param name="type" select="string(@type)"/>
    <xsl:param name="dims" select="number(concat('0', translate(normalize-space(@arrayDimCount), '+', '')))"/>
    <xsl:param name="occurs" select="''"/>
    <xsd:element name="{$name}">
      <xsl:if test="$occurs != ''">
        <xsl:attribute name="minOccurs">0</xsl:attribute>
        <xsl:attribute name="maxOccurs">unbounded</xsl:attribute>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="$dims &gt; 0">
          <xsd:complexType>
            <xsd:sequence>
              <xsl:call-template name="element">
                <xsl:with-param name="name">
                  <xsl:call-template name="item-name">
                    <xsl:with-param name="typeRef" select="$typeRef"/>
                    <xsl:with-param name="type" select="$type"/>
                    <xsl:with-param name="dims" select="$dims - 1"/>
                  </xsl:call-template>
                </xsl:with-param>
                <xsl:with-param name="typeRef" select="$typeRef"/>
                <xsl:with-param name="type" select="$type"/>
                <xsl:with-param name="dims" select="$dims - 1"/>
                <xsl:with-param name="occurs" select="'many'"/>
              </xsl:call-template>
            </xsd:sequence>
          </xsd:complexType>
        </xsl:when>
        <xsl:when test="$typeRef != ''">
          <xsl:attribute name="type">tns:<xsl:value-of select="$typeRef"/></xsl:attribute>
        </xsl:when>
        <xsl:otherwise>
          <xsl:attribute name="type">xsd:<xsl:call-template name="xsd-type"><xsl:with-param name="type" select="$type"/></xsl:call-template></xsl:attribute>
        </xsl:otherwise>
      </xsl:choose>
    </xsd:element>
  </xsl:template>

  <!-- The element name of one item of an array whose items have `dims`
       dimensions left: "ArrayOf" `dims` times and the type's suffix for
       inner arrays, else the type's XML Schema name or the struct's name. -->
  <xsl:template name="item-name">
    <xsl:param name="typeRef"/>
    <xsl:param name="type"/>
    <xsl:param name="dims"/>
    <xsl:param name="inner" select="false()"/>
    <xsl:choose>
      <xsl:when test="$dims &gt; 0">
        <xsl:text>ArrayOf</xsl:text>
        <xsl:call-template name="item-name">
          <xsl:with-param name="typeRef" select="$typeRef"/>
          <xsl:with-param name="type" select="$type"/>
          <xsl:with-param name="dims" select="$dims - 1"/>
          <xsl:with-param name="inner" select="true()"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="$typeRef != ''"><xsl:value-of select="$typeRef"/></xsl:when>
      <xsl:when test="$inner"><xsl:call-template name="array-suffix"><xsl:with-param name="type" select="$type"/></xsl:call-template></xsl:when>
      <xsl:otherwise><xsl:call-template name="xsd-type"><xsl:with-param name="type" select="$type"/><xsl:with-param name="unknown" select="$type"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="array-suffix">
    <xsl:param name="type"/>
    <xsl:choose>
      <xsl:when test="$type = 'string' or $type = 'address'">String</xsl:when>
      <xsl:when test="$type = 'number' or $type = 'currency' or $type = 'decimal'">Decimal</xsl:when>
      <xsl:when test="$type = 'date'">Date</xsl:when>
      <xsl:when test="$type = 'integer'">Int</xsl:when>
      <xsl:when test="$type = 'real'">Double</xsl:when>
      <xsl:when test="$type = 'bigint'">Long</xsl:when>
      <xsl:when test="$type = 'time'">Time</xsl:when>
      <xsl:when test="$type = 'datetime'">DateTime</xsl:when>
      <xsl:when test="$type = 'float'">Float</xsl:when>
      <xsl:when test="$type = 'char'">Byte</xsl:when>
      <xsl:when test="$type = 'uchar'">UnsignedByte</xsl:when>
      <xsl:when test="$type = 'short'">Short</xsl:when>
      <xsl:when test="$type = 'ushort'">UnsignedShort</xsl:when>
      <xsl:when test="$type = 'uinteger'">UnsignedInt</xsl:when>
      <xsl:when test="$type = 'boolean'">Boolean</xsl:when>
      <xsl:when test="$type = 'ubigint'">UnsignedLong</xsl:when>
      <xsl:when test="$type = 'xml'">AnyType</xsl:when>
      <xsl:otherwise><xsl:value-of select="$type"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The XML Schema type of a simple metadata type; names it does not
       know are strings. -->
  <xsl:template name="xsd-type">
    <xsl:param name="type"/>
    <xsl:param name="unknown" select="'string'"/>
    <xsl:choose>
      <xsl:when test="$type = 'string' or $type = 'address'">string</xsl:when>
      <xsl:when test="$type = 'number' or $type = 'currency' or $type = 'decimal'">decimal</xsl:when>
      <xsl:when test="$type = 'date'">date</xsl:when>
      <xsl:when test="$type = 'integer'">int</xsl:when>
      <xsl:when test="$type = 'real'">double</xsl:when>
      <xsl:when test="$type = 'bigint'">long</xsl:when>
      <xsl:when test="$type = 'time'">time</xsl:when>
      <xsl:when test="$type = 'datetime'">dateTime</xsl:when>
      <xsl:when test="$type = 'float'">float</xsl:when>
      <xsl:when test="$type = 'char'">byte</xsl:when>
      <xsl:when test="$type = 'uchar'">unsignedByte</xsl:when>
      <xsl:when test="$type = 'short'">short</xsl:when>
      <xsl:when test="$type = 'ushort'">unsignedShort</xsl:when>
      <xsl:when test="$type = 'uinteger'">unsignedInt</xsl:when>
      <xsl:when test="$type = 'boolean'">boolean</xsl:when>
      <xsl:when test="$type = 'ubigint'">unsignedLong</xsl:when>
      <xsl:when test="$type = 'xml'">anyType</xsl:when>
      <xsl:otherwise><xsl:value-of select="$unknown"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
